; The Windows installer of TAKSOR, built with makensis by scripts/package.sh --windows:
;   makensis -DVERSION=1.0.0 -DFILES=<folder with the package's files> -DOUTFILE=<setup.exe> taksor.nsi
; Installs for every user of the machine into Program Files\TAKSOR, adds a Start-menu entry
; that opens the menu in a console window and, when chosen, the folder to the system PATH, and
; registers its uninstaller with Apps & features. The uninstaller removes exactly the files,
; shortcuts, PATH entry and keys that the installer made; the operator's configuration and the
; audit record are theirs and stay.
;
; Silent use: setup.exe /S [/PATH] [/D=C:\other\folder]   (/PATH: the folder onto the PATH)
;             uninstall.exe /S

Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestSupportedOS all

!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include x64.nsh
!include WinMessages.nsh

!ifndef VERSION
  !error "give -DVERSION="
!endif
!ifndef FILES
  !error "give -DFILES="
!endif
!ifndef OUTFILE
  !error "give -DOUTFILE="
!endif

!define PRODUCT "TAKSOR"
!define PUBLISHER "ZEFIRKAS s.c."
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\TAKSOR"
!define ENVIRONMENT_KEY "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\TAKSOR"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

LicenseData "${FILES}\LICENSE.txt"
Page license
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

UninstallText "TAKSOR will be removed from $INSTDIR. Your configuration \
(%APPDATA%\taksor\taksor.conf, %PROGRAMDATA%\taksor\taksor.conf) and the audit record \
(%LOCALAPPDATA%\taksor\audit.jsonl) stay where they are."

Section "TAKSOR (required)" SecMain
  SectionIn RO
  SetShellVarContext all
  SetOutPath "$INSTDIR"
  File "${FILES}\taksor.exe"
  File "${FILES}\taksor.html"
  File "${FILES}\taksor.txt"
  File "${FILES}\LICENSE.txt"
  File "${FILES}\README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The program is a console program: its shortcut opens a console window with the menu.
  CreateDirectory "$SMPROGRAMS\TAKSOR"
  CreateShortcut "$SMPROGRAMS\TAKSOR\TAKSOR.lnk" "$INSTDIR\taksor.exe" "" "$INSTDIR\taksor.exe" 0 \
    SW_SHOWNORMAL "" "Change the VAT rates of the fiscal printer"
  CreateShortcut "$SMPROGRAMS\TAKSOR\TAKSOR manual.lnk" "$INSTDIR\taksor.html"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\taksor.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "Add the TAKSOR folder to PATH (taksor in any console)" SecPath
  ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
  ; Already there (an earlier install): leave it, and do not claim it as ours.
  ClearErrors
  ${WordFind} "$0;" ";" "E/$INSTDIR" $1
  ${If} ${Errors}
    ${If} $0 == ""
      StrCpy $0 "$INSTDIR"
    ${Else}
      StrCpy $0 "$0;$INSTDIR"
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "AddedToPath" "$INSTDIR"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "TAKSOR needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ; /PATH on the command line chooses the PATH section, for silent installs.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH" $1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecPath} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ; The PATH entry, when this package added it.
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "AddedToPath"
  ${If} $1 != ""
    ReadRegStr $0 HKLM "${ENVIRONMENT_KEY}" "Path"
    ${WordReplace} "$0" ";$1" "" "+" $0
    ${WordReplace} "$0" "$1;" "" "+" $0
    ${If} $0 == $1
      StrCpy $0 ""
    ${EndIf}
    WriteRegExpandStr HKLM "${ENVIRONMENT_KEY}" "Path" "$0"
    SendMessage ${HWND_BROADCAST} ${WM_WININICHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}

  Delete "$SMPROGRAMS\TAKSOR\TAKSOR.lnk"
  Delete "$SMPROGRAMS\TAKSOR\TAKSOR manual.lnk"
  RMDir "$SMPROGRAMS\TAKSOR"

  ; Only the package's own files: whatever else is in the folder is someone's and stays.
  Delete "$INSTDIR\taksor.exe"
  Delete "$INSTDIR\taksor.html"
  Delete "$INSTDIR\taksor.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  MessageBox MB_ICONINFORMATION "TAKSOR is removed. Your configuration \
    (%APPDATA%\taksor\taksor.conf, %PROGRAMDATA%\taksor\taksor.conf) and the audit record \
    (%LOCALAPPDATA%\taksor\audit.jsonl) were left where they are." /SD IDOK
SectionEnd
