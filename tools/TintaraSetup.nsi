; The Windows setup program. tools/build-windows runs makensis with DIST_DIR (the runnable folder),
; OUT_FILE, VERSION, FILE_LIST (an include of Delete lines for the folder's files), FILE_NAMES (the
; same files, one relative path a line), LICENSE_FILE and IMAGES_DIR (the icon and pictures).
; Installs for the current user by default (no administrator rights needed); /AllUsers installs
; into the machine's program folder for everyone, asking for administrator rights when needed.
; A copy that is installed already is upgraded where it is, in its scope; an older version than
; the installed one asks first (silent: refused with exit code 1638 unless /AllowDowngrade is
; given). /S runs silently. The uninstaller keeps the user's settings unless /RemoveSettings is
; given or the user says so when asked.
Unicode true
; The program is 64-bit only, and so is its setup.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
!include MUI2.nsh
!include nsDialogs.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include TextFunc.nsh
!include WordFunc.nsh
!include x64.nsh

!define PRODUCT "Tintara"
!define PUBLISHER "QuellonTech"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tintara"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define SETTINGS_KEY "Software\QuellonTech\Tintara"
; The names users see; the program names the launchers it makes itself the same way.
!define MENU_FOLDER "Tintara"
!define PROGRAM_LINK "Tintara.lnk"
!define UNINSTALL_LINK "Uninstall Tintara.lnk"
; The names of versions before 1.0.1, still removed wherever they are found.
!define OLD_MENU_FOLDER "Pellix"
!define OLD_PROGRAM_LINK "Pellix.lnk"
!define OLD_UNINSTALL_LINK "uninstall.lnk"
; Every file any installed version put into the folder, one relative path a line.
!define INSTALL_LOG "install.log"
!define ERROR_ELEVATION_REQUIRED 740
; Given to the copy that runs with administrator rights.
!define ELEVATED_MARK "/Elevated"
!define ERROR_CANCELLED 1223
!define ERROR_PRODUCT_VERSION 1638

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "CompanyName" "${PUBLISHER}"
VIAddVersionKey "FileDescription" "${PRODUCT} setup"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "${PUBLISHER}; GNU GPL version 3 or later"

Var AllUsers
Var InstalledFolder
Var InstalledVersion
Var WasRunning
Var JustMeButton
Var EveryoneButton
Var WelcomeText

!define MUI_ICON "${IMAGES_DIR}\tintara.ico"
!define MUI_UNICON "${IMAGES_DIR}\tintara.ico"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${IMAGES_DIR}\setup_header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${IMAGES_DIR}\setup_header.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${IMAGES_DIR}\setup_side.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${IMAGES_DIR}\setup_side.bmp"
; Dialog units grow unevenly with the system's scale: stretched to the control, the wheel in the
; pictures would turn oval at 150% and 200%.
!define MUI_HEADERIMAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_WELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_UNWELCOMEFINISHPAGE_BITMAP_STRETCH AspectFitHeight
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE WelcomeText
!define MUI_WELCOMEPAGE_TEXT "$WelcomeText"
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Tintara is free software, and you may share and change it."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "You need not accept the licence to use Tintara; it grants you \
    the right to share and change it under its terms."
!define MUI_LICENSEPAGE_BUTTON "$(^NextBtn)"
!insertmacro MUI_PAGE_LICENSE "${LICENSE_FILE}"
Page custom ScopePage ScopePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenUpgrading
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Run Tintara"
!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

!macro UseInstallMode
    ${If} $AllUsers == 1
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
!macroend

; Runs this program again with administrator rights and the given parameters, waits for it and
; quits with its exit code. Declining the request quits with ERROR_CANCELLED.
!macro DefineRunElevated prefix
Function ${prefix}RunElevated
    Exch $R0
    StrCpy $R0 "${ELEVATED_MARK} $R0"
!ifdef ACCOUNT_FROM_ENVIRONMENT
    ; The elevated copy's account: an administrator's unless the check says otherwise.
    ReadEnvStr $R1 TINTARA_SETUP_ELEVATED_ACCOUNT
    ${If} $R1 == ""
        StrCpy $R1 "Admin"
    ${EndIf}
    System::Call 'kernel32::SetEnvironmentVariableW(w "TINTARA_SETUP_ACCOUNT", w R1)'
!endif
    ; SHELLEXECUTEINFOW: size, mask (SEE_MASK_NOCLOSEPROCESS), window, verb, file, parameters,
    ; folder, show, instance, then the fields not used here, and the process handle. The System
    ; plug-in packs a structure as written, so the padding before each pointer that follows a
    ; 32-bit field is spelled out.
    System::Call '*(i 112, i 0x40, p $HWNDPARENT, w "runas", w "$EXEPATH", w R0, w "$EXEDIR", \
        i 1, i, p, p, p, p, i, i, p, p) p .R1'
    System::Call 'shell32::ShellExecuteExW(p R1) i .R2'
    ${If} $R2 == 0
        System::Free $R1
        SetErrorLevel ${ERROR_CANCELLED}
        Quit
    ${EndIf}
    System::Call '*$R1(i, i, p, p, p, p, p, i, i, p, p, p, p, i, i, p, p .R3)'
    System::Free $R1
    System::Call 'kernel32::WaitForSingleObject(p R3, i -1)'
    System::Call 'kernel32::GetExitCodeProcess(p R3, *i .R4)'
    System::Call 'kernel32::CloseHandle(p R3)'
    SetErrorLevel $R4
    Quit
FunctionEnd
!macroend
!insertmacro DefineRunElevated ""
!insertmacro DefineRunElevated "un."

; The running copies of this installation's program, found by their executable's path, so that
; a copy installed elsewhere is left alone: $R8 is the one in this session (0: none), $R9 how
; many there are in all sessions.
!macro DefineFindRunningCopies prefix
Function ${prefix}FindRunningCopies
    Push $R0
    Push $R1
    Push $R2
    Push $R3
    Push $R4
    Push $R5
    StrCpy $R8 0
    StrCpy $R9 0
    System::Call 'kernel32::GetCurrentProcessId() i .R0'
    System::Call 'kernel32::ProcessIdToSessionId(i R0, *i .R5)'
    ; TH32CS_SNAPPROCESS
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .R0'
    ; PROCESSENTRY32W, 568 bytes, its size first.
    System::Alloc 568
    Pop $R1
    System::Call '*$R1(i 568)'
    System::Call 'kernel32::Process32FirstW(p R0, p R1) i .R2'
    ${DoWhile} $R2 != 0
        System::Call '*$R1(i, i, i, i, p, i, i, i, i, i, &w260 .R3)'
        ${If} $R3 == "tintara.exe"
            System::Call '*$R1(i, i, i .R3)'
            Push $R3
            Call ${prefix}ProcessImagePath
            Pop $R4
            ${If} $R4 == "$INSTDIR\tintara.exe"
                IntOp $R9 $R9 + 1
                System::Call 'kernel32::ProcessIdToSessionId(i R3, *i .R4)'
                ${If} $R4 == $R5
                    StrCpy $R8 $R3
                ${EndIf}
            ${EndIf}
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p R0, p R1) i .R2'
    ${Loop}
    System::Free $R1
    System::Call 'kernel32::CloseHandle(p R0)'
    Pop $R5
    Pop $R4
    Pop $R3
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

; The full path of a process's executable; empty when it cannot be read.
Function ${prefix}ProcessImagePath
    Exch $R0
    Push $R1
    Push $R2
    ; PROCESS_QUERY_LIMITED_INFORMATION
    System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i R0) p .R1'
    StrCpy $R0 ""
    ${If} $R1 P<> 0
        System::Call 'kernel32::QueryFullProcessImageNameW(p R1, i 0, w .R0, *i ${NSIS_MAX_STRLEN}) i .R2'
        ${If} $R2 == 0
            StrCpy $R0 ""
        ${EndIf}
        System::Call 'kernel32::CloseHandle(p R1)'
    ${EndIf}
    Pop $R2
    Pop $R1
    Exch $R0
FunctionEnd

; Ends every running copy of this installation by its process, when it would not quit.
Function ${prefix}EndRunningCopies
    Push $R0
    Push $R1
    Push $R2
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .R0'
    System::Alloc 568
    Pop $R1
    System::Call '*$R1(i 568)'
    System::Call 'kernel32::Process32FirstW(p R0, p R1) i .R2'
    ${DoWhile} $R2 != 0
        System::Call '*$R1(i, i, i .R2)'
        Push $R2
        Call ${prefix}ProcessImagePath
        Pop $R2
        ${If} $R2 == "$INSTDIR\tintara.exe"
            System::Call '*$R1(i, i, i .R2)'
            ; PROCESS_TERMINATE | SYNCHRONIZE
            System::Call 'kernel32::OpenProcess(i 0x100001, i 0, i R2) p .R2'
            ${If} $R2 P<> 0
                System::Call 'kernel32::TerminateProcess(p R2, i 1)'
                System::Call 'kernel32::WaitForSingleObject(p R2, i 5000)'
                System::Call 'kernel32::CloseHandle(p R2)'
            ${EndIf}
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p R0, p R1) i .R2'
    ${Loop}
    System::Free $R1
    System::Call 'kernel32::CloseHandle(p R0)'
    Pop $R2
    Pop $R1
    Pop $R0
FunctionEnd

; A running copy would hold its files open and keep its colour effect. It is asked first (when
; not silent), then told to quit through its own command line, which saves its settings and puts
; the colours back; only a copy that does not quit within ten seconds, or one of another user's
; session, is ended. Sets $WasRunning when this user's copy was running.
Function ${prefix}StopRunningCopy
    StrCpy $WasRunning 0
    Call ${prefix}FindRunningCopies
    ${If} $R9 == 0
        Return
    ${EndIf}
    MessageBox MB_OKCANCEL|MB_ICONINFORMATION "Tintara is running and will be closed to continue. \
        The screen shows its normal colours until Tintara starts again." /SD IDOK IDOK close_it
    SetErrorLevel ${ERROR_CANCELLED}
    Quit
close_it:
    ${If} $R8 != 0
        StrCpy $WasRunning 1
        nsExec::Exec '"$INSTDIR\tintara.exe" --quit'
        Pop $R0
    ${EndIf}
    ${For} $R0 1 20
        Call ${prefix}FindRunningCopies
        ${If} $R9 == 0
            Return
        ${EndIf}
        Sleep 500
    ${Next}
    Call ${prefix}EndRunningCopies
FunctionEnd
!macroend
!insertmacro DefineFindRunningCopies ""
!insertmacro DefineFindRunningCopies "un."

; The launchers this and older versions made, in the current scope: menu folder and desktop.
!macro RemoveLaunchers
    Delete "$SMPROGRAMS\${MENU_FOLDER}\${PROGRAM_LINK}"
    Delete "$SMPROGRAMS\${MENU_FOLDER}\${UNINSTALL_LINK}"
    RMDir "$SMPROGRAMS\${MENU_FOLDER}"
    Delete "$DESKTOP\${PROGRAM_LINK}"
    Delete "$SMPROGRAMS\${OLD_MENU_FOLDER}\${OLD_PROGRAM_LINK}"
    Delete "$SMPROGRAMS\${OLD_MENU_FOLDER}\${OLD_UNINSTALL_LINK}"
    RMDir "$SMPROGRAMS\${OLD_MENU_FOLDER}"
    Delete "$DESKTOP\${OLD_PROGRAM_LINK}"
!macroend

; Check builds (-DACCOUNT_FROM_ENVIRONMENT) read the account type from TINTARA_SETUP_ACCOUNT, so
; that the path without administrator rights runs where every user is an administrator.
!macro IsAdmin result
!ifdef ACCOUNT_FROM_ENVIRONMENT
    ReadEnvStr ${result} TINTARA_SETUP_ACCOUNT
!else
    UserInfo::GetAccountType
    Pop ${result}
!endif
!macroend

; A copy started with administrator rights that still has none (the user picked an account
; without them) says so and ends, instead of asking again and again.
!macro RefuseWithoutRights message
    ${GetParameters} $R6
    ClearErrors
    ${GetOptions} $R6 "${ELEVATED_MARK}" $R7
    ${IfNot} ${Errors}
        MessageBox MB_OK|MB_ICONSTOP "${message}" /SD IDOK
        SetErrorLevel ${ERROR_ELEVATION_REQUIRED}
        Quit
    ${EndIf}
!macroend

; The copy already installed, per user first: its folder, version and scope.
Function FindInstalledCopy
    StrCpy $InstalledFolder ""
    ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 != ""
    ${AndIf} ${FileExists} "$R0\tintara.exe"
        StrCpy $InstalledFolder $R0
        ReadRegStr $InstalledVersion HKCU "${UNINSTALL_KEY}" "DisplayVersion"
        StrCpy $AllUsers 0
        Return
    ${EndIf}
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 != ""
    ${AndIf} ${FileExists} "$R0\tintara.exe"
        StrCpy $InstalledFolder $R0
        ReadRegStr $InstalledVersion HKLM "${UNINSTALL_KEY}" "DisplayVersion"
        StrCpy $AllUsers 1
    ${EndIf}
FunctionEnd

; An older version than the installed one replaces it only when the user says so.
Function RefuseUnwantedDowngrade
    ${VersionCompare} "${VERSION}" "$InstalledVersion" $R0
    ${If} $R0 != 2
        Return
    ${EndIf}
    ${GetParameters} $R1
    ClearErrors
    ${GetOptions} $R1 "/AllowDowngrade" $R2
    ${IfNot} ${Errors}
        Return
    ${EndIf}
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 "Tintara $InstalledVersion is installed, \
        which is newer than the ${VERSION} of this setup.$\r$\n$\r$\nReplace it with the older \
        version?" /SD IDNO IDYES downgrade
    SetErrorLevel ${ERROR_PRODUCT_VERSION}
    Quit
downgrade:
FunctionEnd

; Installing for everyone needs administrator rights: without them this setup runs itself again
; with them, passing its parameters on.
Function ElevateForEveryone
    !insertmacro IsAdmin $R0
    ${If} $R0 == "Admin"
        Return
    ${EndIf}
    !insertmacro RefuseWithoutRights "Installing Tintara for everyone needs administrator rights, \
        and the account chosen has none. Install it for yourself alone, or ask an administrator."
    ${GetParameters} $R1
    ClearErrors
    ${GetOptions} $R1 "/AllUsers" $R2
    ${If} ${Errors}
        StrCpy $R1 "/AllUsers $R1"
    ${EndIf}
    ${If} $InstalledFolder == ""
        StrCpy $R1 "$R1 /D=$INSTDIR"
    ${EndIf}
    Push $R1
    Call RunElevated
FunctionEnd

Function .onInit
    SetRegView 64
    StrCpy $AllUsers 0
    Call FindInstalledCopy
    ${If} $InstalledFolder != ""
        StrCpy $INSTDIR $InstalledFolder
        Call RefuseUnwantedDowngrade
    ${Else}
        ${GetParameters} $R0
        ClearErrors
        ${GetOptions} $R0 "/AllUsers" $R1
        ${IfNot} ${Errors}
            StrCpy $AllUsers 1
            ; A folder given with /D stays; only the per-user default moves.
            ${If} $INSTDIR == "$LOCALAPPDATA\Programs\${PRODUCT}"
                StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
            ${EndIf}
        ${EndIf}
    ${EndIf}
    ; Interactively a new install asks once everyone is chosen; an upgrade keeps its scope.
    ${If} $AllUsers == 1
        ${If} ${Silent}
        ${OrIf} $InstalledFolder != ""
            Call ElevateForEveryone
        ${EndIf}
    ${EndIf}
FunctionEnd

Function WelcomeText
    ${If} $InstalledFolder != ""
        ${VersionCompare} "${VERSION}" "$InstalledVersion" $R0
        ${If} $R0 == 0
            StrCpy $R0 "this setup will install it again"
        ${ElseIf} $R0 == 2
            StrCpy $R0 "this setup will replace it with the older ${VERSION}"
        ${Else}
            StrCpy $R0 "this setup will upgrade it to ${VERSION}"
        ${EndIf}
        StrCpy $WelcomeText "Tintara $InstalledVersion is installed; $R0.$\r$\n$\r$\nIt stays \
            in $InstalledFolder, for the same users, and keeps your settings.$\r$\n$\r$\n$_CLICK"
    ${Else}
        StrCpy $WelcomeText "This setup installs Tintara ${VERSION}, which re-colours the \
            screen so that people with a colour-vision deficiency tell colours apart.$\r$\n$\r$\n$_CLICK"
    ${EndIf}
FunctionEnd

Function SkipWhenUpgrading
    ${If} $InstalledFolder != ""
        Abort
    ${EndIf}
FunctionEnd

; Just me (no administrator rights, the user's own program folder) or everyone.
Function ScopePage
    Call SkipWhenUpgrading
    !insertmacro MUI_HEADER_TEXT "Choose users" "Choose for whom to install Tintara."
    nsDialogs::Create 1018
    Pop $R0
    ${NSD_CreateLabel} 0 0 100% 24u "Tintara can be installed for you alone, or for everyone who \
        uses this computer."
    Pop $R0
    ${NSD_CreateRadioButton} 10u 32u 100% 12u "Just &me"
    Pop $JustMeButton
    ${NSD_CreateRadioButton} 10u 50u 100% 12u "&Everyone (needs administrator rights)"
    Pop $EveryoneButton
    ${If} $AllUsers == 1
        ${NSD_Check} $EveryoneButton
    ${Else}
        ${NSD_Check} $JustMeButton
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ScopePageLeave
    ${NSD_GetState} $EveryoneButton $R0
    ${If} $R0 == ${BST_CHECKED}
        ${If} $AllUsers == 0
            StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
        ${EndIf}
        StrCpy $AllUsers 1
        Call ElevateForEveryone
    ${Else}
        ${If} $AllUsers == 1
            StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
        ${EndIf}
        StrCpy $AllUsers 0
    ${EndIf}
FunctionEnd

; Started as the user who runs the desktop, never with this setup's administrator rights: the
; shell starts it on the setup's behalf.
Function RunProgram
    ${If} $AllUsers == 1
        Exec '"$WINDIR\explorer.exe" "$INSTDIR\tintara.exe"'
    ${Else}
        Exec '"$INSTDIR\tintara.exe"'
    ${EndIf}
FunctionEnd

; Adds this version's files to the folder's log; the uninstaller removes every file in it.
Function RecordInstalledFiles
    InitPluginsDir
    File "/oname=$PLUGINSDIR\files.txt" "${FILE_NAMES}"
    FileOpen $R0 "$INSTDIR\${INSTALL_LOG}" a
    FileSeek $R0 0 END
    FileOpen $R1 "$PLUGINSDIR\files.txt" r
    ${Do}
        FileRead $R1 $R2
        ${If} ${Errors}
            ${Break}
        ${EndIf}
        FileWrite $R0 $R2
    ${Loop}
    FileClose $R1
    FileClose $R0
FunctionEnd

Section "Install"
    !insertmacro UseInstallMode
    Call StopRunningCopy
    !insertmacro RemoveLaunchers
    SetOutPath "$INSTDIR"
    File /r "${DIST_DIR}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ClearErrors
    Call RecordInstalledFiles

    CreateDirectory "$SMPROGRAMS\${MENU_FOLDER}"
    CreateShortcut "$SMPROGRAMS\${MENU_FOLDER}\${PROGRAM_LINK}" "$INSTDIR\tintara.exe"
    CreateShortcut "$SMPROGRAMS\${MENU_FOLDER}\${UNINSTALL_LINK}" "$INSTDIR\uninstall.exe"
    CreateShortcut "$DESKTOP\${PROGRAM_LINK}" "$INSTDIR\tintara.exe"

    ; SHCTX is the machine's hive for everyone, the user's for just me.
    ${GetSize} "$INSTDIR" "/S=0K" $R0 $R1 $R2
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tintara.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $R0

    ; A copy that was running is running again, so that the screen is corrected until the next
    ; login too; interactively the last page offers to start it.
    ${If} $WasRunning == 1
    ${AndIf} ${Silent}
        Call RunProgram
    ${EndIf}
SectionEnd

Function un.onInit
    SetRegView 64
    ; The scope of the installation in this folder, from its entry in Apps & features: the
    ; machine's entry for everyone, the user's for just me.
    StrCpy $AllUsers 0
    ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 == $INSTDIR
        StrCpy $AllUsers 1
    ${EndIf}
    ${GetParameters} $R1
    ClearErrors
    ${GetOptions} $R1 "/AllUsers" $R2
    ${IfNot} ${Errors}
        StrCpy $AllUsers 1
    ${EndIf}
    ${If} $AllUsers == 1
        !insertmacro IsAdmin $R0
        ${If} $R0 != "Admin"
            !insertmacro RefuseWithoutRights "Tintara is installed for everyone; removing it \
                needs administrator rights, and the account chosen has none."
            Push "$R1 _?=$INSTDIR"
            Call un.RunElevated
        ${EndIf}
    ${EndIf}
FunctionEnd

; Deletes every file named in the folder's log, and the folders that are then empty. Lines that
; could reach outside the folder are skipped.
Function un.RemoveLoggedFiles
    ClearErrors
    FileOpen $R0 "$INSTDIR\${INSTALL_LOG}" r
    ${If} ${Errors}
        Return
    ${EndIf}
    ${Do}
        FileRead $R0 $R1
        ${If} ${Errors}
            ${Break}
        ${EndIf}
        ${TrimNewLines} $R1 $R1
        ${WordReplace} $R1 ".." "" "+" $R2
        ${If} $R1 == ""
        ${OrIf} $R2 != $R1
        ${OrIf} $R1 == "${INSTALL_LOG}"
            ${Continue}
        ${EndIf}
        StrCpy $R2 $R1 1
        StrCpy $R3 $R1 1 1
        ${If} $R2 == "\"
        ${OrIf} $R2 == "/"
        ${OrIf} $R3 == ":"
            ${Continue}
        ${EndIf}
        Delete "$INSTDIR\$R1"
        ${GetParent} "$INSTDIR\$R1" $R2
        ${If} $R2 != $INSTDIR
            RMDir $R2
        ${EndIf}
    ${Loop}
    FileClose $R0
FunctionEnd

Section "Uninstall"
    !insertmacro UseInstallMode
    Call un.StopRunningCopy

    ; Only the start entry that points at this copy is removed.
    ReadRegStr $R0 HKCU "${RUN_KEY}" "${PRODUCT}"
    ${If} $R0 != ""
        ${WordReplace} $R0 "$INSTDIR\tintara.exe" "" "+" $R1
        ${If} $R1 != $R0
            DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
        ${EndIf}
    ${EndIf}

    ; The setup's launchers for the scope, and those the program made in the user's own menu.
    !insertmacro RemoveLaunchers
    SetShellVarContext current
    !insertmacro RemoveLaunchers
    !insertmacro UseInstallMode

    ; Only the files a setup put there, so that nothing else in a chosen folder is lost.
    Call un.RemoveLoggedFiles
    !include "${FILE_LIST}"
    Delete "$INSTDIR\${INSTALL_LOG}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR\platforms"
    RMDir "$INSTDIR\styles"
    RMDir "$INSTDIR"

    ; The entry goes only when it is this folder's: another copy's stays removable.
    ReadRegStr $R0 SHCTX "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R0 == $INSTDIR
        DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    ${EndIf}

    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/RemoveSettings" $R1
    ${If} ${Errors}
        MessageBox MB_YESNO|MB_DEFBUTTON2 "Also remove your ${PRODUCT} settings?" /SD IDNO IDNO keep_settings
    ${EndIf}
    DeleteRegKey HKCU "${SETTINGS_KEY}"
    DeleteRegKey /ifempty HKCU "Software\QuellonTech"
    ; Every folder the program writes, under this and the organisation name of older versions.
    SetShellVarContext current
    RMDir /r "$APPDATA\QuellonTech\${PRODUCT}"
    RMDir "$APPDATA\QuellonTech"
    RMDir /r "$LOCALAPPDATA\QuellonTech\${PRODUCT}"
    RMDir "$LOCALAPPDATA\QuellonTech"
    RMDir /r "$APPDATA\TintaraTechnology\${PRODUCT}"
    RMDir "$APPDATA\TintaraTechnology"
    RMDir /r "$LOCALAPPDATA\TintaraTechnology\${PRODUCT}"
    RMDir "$LOCALAPPDATA\TintaraTechnology"
keep_settings:
SectionEnd
