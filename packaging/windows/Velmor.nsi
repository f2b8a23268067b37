; The Velmor installer for 64-bit Windows. packaging/windows/CMakeLists.txt runs makensis with
; the version and the paths of the built files:
;   VERSION VST3_MODULE STANDALONE HOSTINFO LICENSE ICON OUTFILE
;
; It puts the VST3 bundle where every host looks (%CommonProgramFiles%\VST3), the programs in
; %ProgramFiles%\Velmor with a Start-menu entry, and registers an uninstaller that removes
; exactly those files. /S installs (and uninstalls) silently; /D=<folder> picks another program
; folder. Settings the standalone writes per user (%APPDATA%\Velmor) are the user's and stay.

Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "Velmor"
!define PUBLISHER "Velmor Audio"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Velmor"
!define VST3_FOLDER "$COMMONFILES64\VST3"
!define BUNDLE "${VST3_FOLDER}\Velmor.vst3"
!define BUNDLE_MODULE_FOLDER "${BUNDLE}\Contents\x86_64-win"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
BrandingText "${PUBLISHER}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}, GPL-3.0"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\Velmor.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Start Velmor"

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Function un.onInit
    SetShellVarContext all
    SetRegView 64
FunctionEnd

Section "Velmor" SectionMain
    SectionIn RO

    ; The uninstaller removes the VST3 folder itself only if this installer made it.
    ${IfNot} ${FileExists} "${VST3_FOLDER}\*.*"
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "MadeVst3Folder" 1
    ${EndIf}

    SetOutPath "${BUNDLE_MODULE_FOLDER}"
    File "/oname=Velmor.vst3" "${VST3_MODULE}"

    SetOutPath "$INSTDIR"
    File "/oname=Velmor.exe" "${STANDALONE}"
    File "/oname=velmor-hostinfo.exe" "${HOSTINFO}"
    File "/oname=LICENSE.txt" "${LICENSE}"
    WriteUninstaller "$INSTDIR\Uninstall.exe"

    CreateShortcut "$SMPROGRAMS\Velmor.lnk" "$INSTDIR\Velmor.exe" "" "$INSTDIR\Velmor.exe" 0

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "https://www.velmor.example/"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Velmor.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${BUNDLE}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    Delete "${BUNDLE_MODULE_FOLDER}\Velmor.vst3"
    RMDir "${BUNDLE_MODULE_FOLDER}"
    RMDir "${BUNDLE}\Contents"
    RMDir "${BUNDLE}"

    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "MadeVst3Folder"
    ${If} $0 == 1
        RMDir "${VST3_FOLDER}"
    ${EndIf}

    Delete "$SMPROGRAMS\Velmor.lnk"

    Delete "$INSTDIR\Velmor.exe"
    Delete "$INSTDIR\velmor-hostinfo.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$INSTDIR\Uninstall.exe"
    RMDir "$INSTDIR"

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
