; The Windows installer of Snipwell (64-bit, for all users of the machine).
;
; Built by scripts/pack-windows.sh, which stages the files that ship and writes the file
; list this script includes, so that the installer and the zip hold the same files:
;
;   makensis -DVERSION=0.1.0 -DSTAGE=<staged folder> -DFILES=<files.nsh> -DOUTFILE=<setup.exe> snipwell.nsi
;
; FILES defines the macros SnipwellInstallFiles (File commands, sources under STAGE) and
; SnipwellUninstallFiles (the same files deleted, then their folders if empty).
;
; What the installer writes, and the uninstaller removes again:
;   $INSTDIR (default Program Files\Snipwell): the staged files and uninstall.exe
;   the Start menu shortcut "Snipwell" (all users)
;   HKLM\Software\Classes\Applications\snipwell.exe: the program as an "Open with" choice
;   HKLM\Software\Classes\.mp3\OpenWithList\snipwell.exe: offered for MP3 files. The default
;     program of .mp3 (the key's default value) stays the user's choice.
;   HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Snipwell: Add/Remove Programs
; The user's settings (%APPDATA%\Snipwell\Config.ini) and window layout
; (HKCU\Software\Snipworks\Snipwell) belong to the user and survive an uninstall.
;
; Silent: setup.exe /S [/D=C:\Folder]; uninstall.exe /S.

!macro SnipwellRequire name
    !ifndef ${name}
        !error "define ${name}: makensis -DVERSION=... -DSTAGE=... -DFILES=... -DOUTFILE=... (scripts/pack-windows.sh does)"
    !endif
!macroend
!insertmacro SnipwellRequire VERSION
!insertmacro SnipwellRequire STAGE
!insertmacro SnipwellRequire FILES
!insertmacro SnipwellRequire OUTFILE
; The four-part number of the version resources: 0.1.0 -> 0.1.0.0.
!ifndef VERSION_QUAD
    !define VERSION_QUAD "${VERSION}.0"
!endif

Unicode true
Target amd64-unicode  ; a 64-bit installer: the program and the registry view it writes are 64-bit
SetCompressor /SOLID lzma
ManifestDPIAware true
RequestExecutionLevel admin

!define APP_NAME "Snipwell"
!define APP_EXE "snipwell.exe"
!define PUBLISHER "Snipworks"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_NAME}"
!define APPLICATION_KEY "Software\Classes\Applications\${APP_EXE}"
!define MP3_KEY "Software\Classes\.mp3"
!define SHORTCUT "$SMPROGRAMS\${APP_NAME}.lnk"

Name "${APP_NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP_NAME}"
; A later version installs where the earlier one is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${APP_NAME} ${VERSION}"

VIProductVersion "${VERSION_QUAD}"
VIFileVersion "${VERSION_QUAD}"
VIAddVersionKey "ProductName" "${APP_NAME}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${APP_NAME} ${VERSION} Setup"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

!include "MUI2.nsh"
!include "${FILES}"

!define MUI_ABORTWARNING
!ifdef ICON  ; the program's icon (pack-windows.sh passes it), else NSIS's
    !define MUI_ICON "${ICON}"
    !define MUI_UNICON "${ICON}"
!endif
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

; Explorer reads the file associations again (SHChangeNotify(SHCNE_ASSOCCHANGED)).
!macro RefreshAssociations un
    Function ${un}RefreshAssociations
        System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
    FunctionEnd
!macroend
!insertmacro RefreshAssociations ""
!insertmacro RefreshAssociations "un."

Section "${APP_NAME}" SecProgram
    SectionIn RO
    !insertmacro SnipwellInstallFiles
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateShortCut "${SHORTCUT}" "$INSTDIR\${APP_EXE}" "" "$INSTDIR\${APP_EXE}" 0

    ; "Open with": the program as an application, and offered for MP3 files.
    WriteRegStr HKLM "${APPLICATION_KEY}" "FriendlyAppName" "${APP_NAME}"
    WriteRegStr HKLM "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\${APP_EXE}" "%1"'
    WriteRegStr HKLM "${APPLICATION_KEY}\SupportedTypes" ".mp3" ""
    WriteRegStr HKLM "${MP3_KEY}\OpenWithList\${APP_EXE}" "" ""
    Call RefreshAssociations

    ; Add/Remove Programs.
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP_NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${APP_EXE},0"
    SectionGetSize ${SecProgram} $0  ; KiB, as EstimatedSize wants it
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    !insertmacro SnipwellUninstallFiles
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"  ; only when empty: files the user put there stay

    Delete "${SHORTCUT}"

    DeleteRegKey HKLM "${APPLICATION_KEY}"
    DeleteRegKey HKLM "${MP3_KEY}\OpenWithList\${APP_EXE}"
    ; The list and the type's key go only when nothing else is in them.
    DeleteRegKey /ifempty /ifnovalues HKLM "${MP3_KEY}\OpenWithList"
    DeleteRegKey /ifempty /ifnovalues HKLM "${MP3_KEY}"
    Call un.RefreshAssociations
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
