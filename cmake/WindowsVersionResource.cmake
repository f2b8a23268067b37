# A version resource (Properties > Details on Windows) for a shipped binary: product, company and
# version come from the plug-in's own settings, so every file names the same release.
#   velmor_add_version_resource(<target> <file description> <file name users see>)
function(velmor_add_version_resource target description file_name)
    get_target_property(VELMOR_RC_COMPANY Velmor JUCE_COMPANY_NAME)
    get_target_property(VELMOR_RC_PRODUCT Velmor JUCE_PRODUCT_NAME)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(VELMOR_RC_FILE_TYPE VFT_APP)
    else()
        set(VELMOR_RC_FILE_TYPE VFT_DLL)
    endif()
    set(VELMOR_RC_DESCRIPTION "${description}")
    set(VELMOR_RC_FILE_NAME "${file_name}")
    set(VELMOR_RC_VERSION "${PROJECT_VERSION}")
    set(VELMOR_RC_VERSION_NUMBERS
        "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")

    set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionResource.rc.in ${rc} @ONLY)
    target_sources(${target} PRIVATE ${rc})
endfunction()
