; The Velmor installer for 64-bit Windows. packaging/windows/CMakeLists.txt runs makensis with
; the version and the paths of the built files:
;   VERSION VST3_MODULE STANDALONE HOSTINFO LICENSE ICON OUTFILE
;
; It puts the VST3 bundle where every host looks (%CommonProgramFiles%\VST3), the programs in
; %ProgramFiles%\Velmor with a Start-menu entry, and registers an uninstaller that removes
; exactly those files. /S installs (and uninstalls) silently; /D=<folder> picks another program
; folder (last on the command line and unquoted, spaces and all). Installing again updates in
; place: the folder the uninstall entry names is the default. Settings the standalone writes
; per user (%APPDATA%\Velmor) are the user's and stay.
;
; Files a running Velmor or a host holds can not be replaced or removed: both the installer and
; the uninstaller ask to close them first (Retry/Cancel), and silently they change nothing and
; end with exit status 2.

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
!define BUNDLE_MODULE "${BUNDLE_MODULE_FOLDER}\Velmor.vst3"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; An update goes where Velmor is installed; the directory page offers that folder.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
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

; Returns once nobody holds the file (on the stack under the sentence saying who does) or it is
; not there. A running program and a module a host has loaded can not be opened for writing: that
; is the test (append mode on a file that exists creates and changes nothing). While the file is
; held, the user is asked to close its program (Retry/Cancel); cancelled, or silent, the run ends
; here with exit status 2, before anything was changed.
!macro WAIT_UNTIL_FREE_FUNCTION UN
Function ${UN}WaitUntilFree
    Exch $R1
    Exch
    Exch $R0
    Push $R2
  check:
    IfFileExists $R0 0 free
    ClearErrors
    FileOpen $R2 $R0 a
    IfErrors busy
    FileClose $R2
    Goto free
  busy:
    DetailPrint "In use: $R0"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R1$\r$\n$\r$\nClose it, then click Retry. Cancel leaves Velmor as it is." \
        /SD IDCANCEL IDRETRY check
    SetErrorLevel 2
    Abort "$R1 Nothing was changed."
  free:
    Pop $R2
    Pop $R0
    Pop $R1
FunctionEnd
!macroend
!insertmacro WAIT_UNTIL_FREE_FUNCTION ""
!insertmacro WAIT_UNTIL_FREE_FUNCTION "un."

!define RUNNING_TEXT "Velmor is running."
!define LOADED_TEXT "The Velmor plug-in is in use: a program (an audio host) has it loaded."
!define HOSTINFO_TEXT "velmor-hostinfo is running."

; Waits until the files of the installation in FOLDER are free (see WaitUntilFree).
!macro WAIT_FOR_PROGRAMS UN FOLDER
    Push "${FOLDER}\Velmor.exe"
    Push "${RUNNING_TEXT}"
    Call ${UN}WaitUntilFree
    Push "${FOLDER}\velmor-hostinfo.exe"
    Push "${HOSTINFO_TEXT}"
    Call ${UN}WaitUntilFree
!macroend

Section "Velmor" SectionMain
    SectionIn RO

    ; The installation this one updates, if any, and where it is.
    ReadRegStr $R5 HKLM "${UNINSTALL_KEY}" "InstallLocation"

    Push "${BUNDLE_MODULE}"
    Push "${LOADED_TEXT}"
    Call WaitUntilFree
    !insertmacro WAIT_FOR_PROGRAMS "" "$INSTDIR"
    ${If} $R5 != ""
    ${AndIf} $R5 != $INSTDIR
        !insertmacro WAIT_FOR_PROGRAMS "" "$R5"
    ${EndIf}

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

    ; Installed into another folder than before: the copy there goes, or nothing would ever remove it.
    ${If} $R5 != ""
    ${AndIf} $R5 != $INSTDIR
        ClearErrors
        Delete "$R5\Velmor.exe"
        Delete "$R5\velmor-hostinfo.exe"
        Delete "$R5\LICENSE.txt"
        Delete "$R5\Uninstall.exe"
        ${If} ${Errors}
            MessageBox MB_OK|MB_ICONEXCLAMATION "Velmor is now in $INSTDIR, but some files of the copy in $R5 could not be removed; delete that folder by hand." /SD IDOK
        ${EndIf}
        RMDir "$R5"
    ${EndIf}

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Velmor.exe"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
    ; In place (_?=) the uninstaller runs as itself, so whoever starts it waits for it and gets
    ; its exit status; without it, NSIS hands over to a copy in %TEMP% and returns at once.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S _?=$INSTDIR'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    ${GetSize} "${BUNDLE}" "/S=0K" $3 $1 $2
    IntOp $0 $0 + $3
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
    Push "${BUNDLE_MODULE}"
    Push "${LOADED_TEXT}"
    Call un.WaitUntilFree
    !insertmacro WAIT_FOR_PROGRAMS "un." "$INSTDIR"

    ; Every removal is checked. Should one fail, the uninstaller and its entry stay, so that
    ; running it again finishes the job.
    ClearErrors
    Delete "${BUNDLE_MODULE}"
    Delete "$INSTDIR\Velmor.exe"
    Delete "$INSTDIR\velmor-hostinfo.exe"
    Delete "$INSTDIR\LICENSE.txt"
    Delete "$SMPROGRAMS\Velmor.lnk"
    ${If} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "Some of Velmor's files could not be removed (see the details). Velmor stays in the list of installed programs: close what uses them and uninstall again." /SD IDOK
        SetErrorLevel 2
        Abort "Some files could not be removed; Velmor stays installed."
    ${EndIf}

    ; Folders go once empty; anything the user put in them stays, with them.
    RMDir "${BUNDLE_MODULE_FOLDER}"
    RMDir "${BUNDLE}\Contents"
    RMDir "${BUNDLE}"
    ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "MadeVst3Folder"
    ${If} $0 == 1
        RMDir "${VST3_FOLDER}"
    ${EndIf}

    ; Started in place (_?=), the uninstaller is the running Uninstall.exe: it and its folder go
    ; at the next restart. Otherwise NSIS runs a copy, and both go now.
    Delete /REBOOTOK "$INSTDIR\Uninstall.exe"
    RMDir /REBOOTOK "$INSTDIR"
    ${If} ${FileExists} "$INSTDIR\Uninstall.exe"
        DetailPrint "Uninstall.exe and its folder are removed at the next restart."
    ${EndIf}

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
