; The Windows setup program. tools/build-windows runs makensis with DIST_DIR (the runnable folder),
; OUT_FILE, VERSION and FILE_LIST (an include of Delete lines for the folder's files).
; Installs for the current user by default (no administrator rights needed); /AllUsers installs
; into the machine's program folder for everyone. /S runs silently. The uninstaller keeps the
; user's settings unless /RemoveSettings is given or the user says so when asked.
Unicode true
; The program is 64-bit only, and so is its setup.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "Tintara"
!define PUBLISHER "QuellonTech"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tintara"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\QuellonTech\Tintara"
; The names the program gives its own launchers, so that the two never make duplicates.
!define MENU_FOLDER "Pellix"
!define PROGRAM_LINK "Pellix.lnk"
!define UNINSTALL_LINK "uninstall.lnk"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}"

Var AllUsers

!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\tintara.exe"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A copy that keeps running would hold its files open and keep the screen's colour effect. It is
; asked to close first, so that it puts the colours back, and ended only if it does not.
!macro StopRunningCopy
    nsExec::Exec '"$SYSDIR\taskkill.exe" /IM tintara.exe'
    Pop $0
    ${If} $0 == 0
        Sleep 2000
        nsExec::Exec '"$SYSDIR\taskkill.exe" /F /IM tintara.exe'
        Pop $0
        Sleep 500
    ${EndIf}
!macroend

!macro UseInstallMode
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
!macroend

Function .onInit
    SetRegView 64
    StrCpy $AllUsers 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R1
    ${IfNot} ${Errors}
        UserInfo::GetAccountType
        Pop $R1
        ${If} $R1 != "Admin"
            MessageBox MB_ICONSTOP "Installing for all users needs administrator rights." /SD IDOK
            SetErrorLevel 740
            Quit
        ${EndIf}
        StrCpy $AllUsers 1
        StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
    ${EndIf}
FunctionEnd

Section "Install"
    !insertmacro UseInstallMode
    !insertmacro StopRunningCopy
    SetOutPath "$INSTDIR"
    File /r "${DIST_DIR}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateDirectory "$SMPROGRAMS\${MENU_FOLDER}"
    CreateShortcut "$SMPROGRAMS\${MENU_FOLDER}\${PROGRAM_LINK}" "$INSTDIR\tintara.exe"
    CreateShortcut "$SMPROGRAMS\${MENU_FOLDER}\${UNINSTALL_LINK}" "$INSTDIR\uninstall.exe"

    ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
    ${If} $AllUsers == 1
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tintara.exe"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
        WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe" /AllUsers'
        WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /AllUsers /S'
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
        WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $R0
    ${Else}
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tintara.exe"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
        WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
        WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
        WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0
    ${EndIf}
SectionEnd

Function un.onInit
    SetRegView 64
    StrCpy $AllUsers 0
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/AllUsers" $R1
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
FunctionEnd

Section "Uninstall"
    !insertmacro UseInstallMode
    !insertmacro StopRunningCopy

    ; Only the start entry that points at this copy is removed.
    ReadRegStr $R0 HKCU "${RUN_KEY}" "${PRODUCT}"
    ${If} $R0 != ""
        Push $R0
        Push "$INSTDIR\tintara.exe"
        Call un.ContainsText
        Pop $R1
        ${If} $R1 == 1
            DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
        ${EndIf}
    ${EndIf}

    ; The program also makes launchers of its own in the current user's menu and desktop.
    Delete "$SMPROGRAMS\${MENU_FOLDER}\${PROGRAM_LINK}"
    Delete "$SMPROGRAMS\${MENU_FOLDER}\${UNINSTALL_LINK}"
    RMDir "$SMPROGRAMS\${MENU_FOLDER}"
    Delete "$DESKTOP\${PROGRAM_LINK}"
    SetShellVarContext current
    Delete "$SMPROGRAMS\${MENU_FOLDER}\${PROGRAM_LINK}"
    Delete "$SMPROGRAMS\${MENU_FOLDER}\${UNINSTALL_LINK}"
    RMDir "$SMPROGRAMS\${MENU_FOLDER}"
    Delete "$DESKTOP\${PROGRAM_LINK}"

    ; Only the files this setup put there, so that nothing else in a chosen folder is lost.
    !include "${FILE_LIST}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR\platforms"
    RMDir "$INSTDIR\styles"
    RMDir "$INSTDIR"

    ${If} $AllUsers == 1
        DeleteRegKey HKLM "${UNINSTALL_KEY}"
    ${Else}
        DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${EndIf}

    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/RemoveSettings" $R1
    ${If} ${Errors}
        MessageBox MB_YESNO|MB_DEFBUTTON2 "Also remove your ${PRODUCT} settings?" /SD IDNO IDNO keep_settings
    ${EndIf}
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\QuellonTech"
keep_settings:
SectionEnd

; Pushes 1 when the first text contains the second (case-insensitive), else 0.
Function un.ContainsText
    Exch $R1 ; needle
    Exch
    Exch $R0 ; haystack
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    StrLen $R3 $R1
    StrCpy $R4 0
    StrCpy $R2 0
    ${Do}
        StrCpy $R5 $R0 $R3 $R4
        ${If} $R5 == ""
            ${Break}
        ${EndIf}
        ${If} $R5 == $R1
            StrCpy $R2 1
            ${Break}
        ${EndIf}
        IntOp $R4 $R4 + 1
    ${Loop}
    StrCpy $R0 $R2
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Exch $R0
    Exch
    Pop $R1
FunctionEnd
