; An example installer for a Pakrel2 add-on that uses CHKPK2.nsh (NSIS 3). It finds the
; registered Pakrel2 folder, refuses to go on while a user has mail in an out-basket, offers the
; users of that installation to choose from, and asks to close running copies of Pakrel2 before
; it writes anything; the copies it closed are started again, as they ran, once its files are in
; place (or at once when it does not go on, and, by the include's own .onInstFailed and .onGUIEnd,
; whenever the install fails or the person cancels after the closing; after the reboot, at the
; person's next logon, when a file in use waits for the reboot to be replaced). It speaks English,
; German and Japanese, as Windows' display language chooses. Run silently (/S) it installs for the first user and
; stops while a copy of Pakrel2 runs: no one is there to be asked. For an unattended update,
; /S /CLOSEPAKREL2 closes the copies without asking anyone (a copy that asks, has a box open,
; does not answer or stays open is left, and the installer stops with 7 while one runs) and
; starts them again after the update.
;
; Its exit code tells why it stopped, silent or not:
;   0  installed
;   1  the person cancelled (NSIS's own)
;   3  the Pakrel2 checks cannot run: CHKPK2.dll cannot be called here, or the registered
;      folder has a name the ANSI code page cannot spell
;   4  Pakrel2 is not installed: no registered folder
;   5  the Pakrel2 installation has no user for this Windows account
;   6  a Pakrel2 user still has mail in an out-basket
;   7  Pakrel2 is running, in a silent install
;   3010  installed, and Windows must restart to finish: a file was in use, and is replaced
;         at the reboot (Pakrel2 starts again at the person's next logon)
;   2  the install failed after the closing (NSIS's own code: a file could not be written);
;      Pakrel2 is started again as the person had it
;
; It builds where it lies in the package, beside CHKPK2.nsh, with CHKPK2.dll one folder up:
;   cd nsis
;   makensis example.nsi
; makensis -DDLL_FILE=path\CHKPK2.dll example.nsi takes the DLL from elsewhere.
Unicode true
Name "Pakrel2 Add-on"
OutFile "Pakrel2AddonSetup.exe"
RequestExecutionLevel user

!ifndef DLL_FILE
  !define DLL_FILE "..\CHKPK2.dll"
!endif

!include FileFunc.nsh
!include LogicLib.nsh
!include nsDialogs.nsh

!define EXIT_CHECKS_CANNOT_RUN 3
!define EXIT_NOT_INSTALLED 4
!define EXIT_NO_USERS 5
!define EXIT_OUT_BASKET 6
!define EXIT_RUNNING_SILENT 7
!define EXIT_REBOOT_NEEDED 3010

; The installer's own words, in each language it speaks; NSIS's pages speak them too.
LoadLanguageFile "${NSISDIR}\Contrib\Language files\English.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\German.nlf"
LoadLanguageFile "${NSISDIR}\Contrib\Language files\Japanese.nlf"
LangString ChecksCannotRun ${LANG_ENGLISH} "The Pakrel2 checks cannot run on this computer."
LangString ChecksCannotRun ${LANG_GERMAN} "Die Prüfungen für Pakrel2 können auf diesem Computer nicht ausgeführt werden."
LangString ChecksCannotRun ${LANG_JAPANESE} "このコンピューターでは Pakrel2 の確認を実行できません。"
LangString NotInstalled ${LANG_ENGLISH} "Pakrel2 is not installed on this computer."
LangString NotInstalled ${LANG_GERMAN} "Pakrel2 ist auf diesem Computer nicht installiert."
LangString NotInstalled ${LANG_JAPANESE} "このコンピューターには Pakrel2 がインストールされていません。"
LangString NoUsers ${LANG_ENGLISH} "Pakrel2 in $INSTDIR has no users for your Windows account."
LangString NoUsers ${LANG_GERMAN} "Pakrel2 in $INSTDIR hat keine Benutzer für Ihr Windows-Konto."
LangString NoUsers ${LANG_JAPANESE} "$INSTDIR の Pakrel2 には、お使いの Windows アカウントのユーザーがいません。"
LangString OutBasket ${LANG_ENGLISH} "A Pakrel2 user still has mail in the out-basket.$\r$\nSend it from Pakrel2 first, then run this installer again."
LangString OutBasket ${LANG_GERMAN} "Ein Pakrel2-Benutzer hat noch Post im Postausgang.$\r$\nSenden Sie sie zuerst aus Pakrel2 und starten Sie dieses Setup dann erneut."
LangString OutBasket ${LANG_JAPANESE} "Pakrel2 の送信トレイにまだメールが残っているユーザーがいます。$\r$\n先に Pakrel2 から送信してから、このインストーラーをもう一度実行してください。"
LangString RunningSilent ${LANG_ENGLISH} "Pakrel2 is running. Close it, then run this installer again."
LangString RunningSilent ${LANG_GERMAN} "Pakrel2 wird ausgeführt. Schließen Sie es und starten Sie dieses Setup dann erneut."
LangString RunningSilent ${LANG_JAPANESE} "Pakrel2 が実行中です。Pakrel2 を終了してから、このインストーラーをもう一度実行してください。"
LangString StillRunning ${LANG_ENGLISH} "Pakrel2 is still running. Close it, then choose Install again."
LangString StillRunning ${LANG_GERMAN} "Pakrel2 wird noch ausgeführt. Schließen Sie es und klicken Sie dann erneut auf „Installieren“."
LangString StillRunning ${LANG_JAPANESE} "Pakrel2 がまだ実行中です。Pakrel2 を終了してから、もう一度 [インストール] をクリックしてください。"
LangString ChooseUser ${LANG_ENGLISH} "Install the add-on for this Pakrel2 user of $INSTDIR:"
LangString ChooseUser ${LANG_GERMAN} "Das Add-on für diesen Pakrel2-Benutzer in $INSTDIR installieren:"
LangString ChooseUser ${LANG_JAPANESE} "$INSTDIR の次の Pakrel2 ユーザーにアドオンをインストールします:"
LangString NotStartedAgain ${LANG_ENGLISH} "Pakrel2 could not be started again; start it yourself."
LangString NotStartedAgain ${LANG_GERMAN} "Pakrel2 konnte nicht wieder gestartet werden. Bitte starten Sie es selbst."
LangString NotStartedAgain ${LANG_JAPANESE} "Pakrel2 を再起動できませんでした。ご自分で起動してください。"
LangString ReplacedAtReboot ${LANG_ENGLISH} "A file of the add-on is in use: it is replaced when Windows restarts. Restart Windows to finish the installation."
LangString ReplacedAtReboot ${LANG_GERMAN} "Eine Datei des Add-ons wird gerade verwendet und wird beim Neustart von Windows ersetzt. Starten Sie Windows neu, um die Installation abzuschließen."
LangString ReplacedAtReboot ${LANG_JAPANESE} "アドオンのファイルが使用中のため、Windows の再起動時に置き換えられます。インストールを完了するには Windows を再起動してください。"
LangString AfterReboot ${LANG_ENGLISH} "A file of the add-on is in use: it is replaced when Windows restarts. Restart Windows to finish the installation; Pakrel2 starts again as you had it when you next sign in."
LangString AfterReboot ${LANG_GERMAN} "Eine Datei des Add-ons wird gerade verwendet und wird beim Neustart von Windows ersetzt. Starten Sie Windows neu, um die Installation abzuschließen. Pakrel2 startet wieder wie zuvor, sobald Sie sich das nächste Mal anmelden."
LangString AfterReboot ${LANG_JAPANESE} "アドオンのファイルが使用中のため、Windows の再起動時に置き換えられます。インストールを完了するには Windows を再起動してください。次回サインインすると、Pakrel2 は元の状態で起動します。"
LangString NotAfterReboot ${LANG_ENGLISH} "A file of the add-on is in use: it is replaced when Windows restarts. Restart Windows to finish the installation. Pakrel2 could not be set to start again then; start it yourself after the restart."
LangString NotAfterReboot ${LANG_GERMAN} "Eine Datei des Add-ons wird gerade verwendet und wird beim Neustart von Windows ersetzt. Starten Sie Windows neu, um die Installation abzuschließen. Pakrel2 kann danach nicht automatisch gestartet werden; bitte starten Sie es nach dem Neustart selbst."
LangString NotAfterReboot ${LANG_JAPANESE} "アドオンのファイルが使用中のため、Windows の再起動時に置き換えられます。インストールを完了するには Windows を再起動してください。再起動後に Pakrel2 を自動で起動できないため、ご自分で起動してください。"
LangString NotInstalledAddon ${LANG_ENGLISH} "The add-on was not installed. Pakrel2 is as you left it."
LangString NotInstalledAddon ${LANG_GERMAN} "Das Add-on wurde nicht installiert. Pakrel2 ist wieder so, wie Sie es verlassen haben."
LangString NotInstalledAddon ${LANG_JAPANESE} "アドオンはインストールされませんでした。Pakrel2 は元の状態に戻っています。"

; The include brings back the copies it closed when the install fails; this installer's own
; word on it follows (an installer's own .onInstFailed is named to the include instead).
!define CHKPK2_ONINSTFAILED TellNotInstalled
!include "CHKPK2.nsh"

; Tells the person why (a silent install shows nothing) and stops the installer with CODE.
!macro StopWith CODE MESSAGE
  MessageBox MB_ICONSTOP "${MESSAGE}" /SD IDOK
  SetErrorLevel ${CODE}
  Quit
!macroend
!define StopWith "!insertmacro StopWith"

Var UserList
Var User
Var UserBox

Page custom ChooseUserPage ChooseUserLeave
Page instfiles

Function .onInit
  InitPluginsDir
  File "/oname=$PLUGINSDIR\CHKPK2.dll" "${DLL_FILE}"

  ; "0" asks for the folder Pakrel2 registered; $INSTDIR becomes the folder searched.
  ${CHKPK2_LoadUserList} "0" $UserList $User $INSTDIR
  ${If} ${Errors}
    ${StopWith} ${EXIT_CHECKS_CANNOT_RUN} "$(ChecksCannotRun)"
  ${EndIf}
  ${If} $INSTDIR == ""
    ${StopWith} ${EXIT_NOT_INSTALLED} "$(NotInstalled)"
  ${EndIf}
  ${If} $UserList == ""
    ${StopWith} ${EXIT_NO_USERS} "$(NoUsers)"
  ${EndIf}

  ${CHKPK2_CheckOutBaskets} $INSTDIR $0
  ${If} ${Errors}
    ${StopWith} ${EXIT_CHECKS_CANNOT_RUN} "$(ChecksCannotRun)"
  ${ElseIf} $0 != 0
    ${StopWith} ${EXIT_OUT_BASKET} "$(OutBasket)"
  ${EndIf}

  ; A silent install skips the pages, and with them the question below: it stops instead while
  ; Pakrel2 runs (the check shows nothing and waits for no one when the install is silent), or
  ; with /CLOSEPAKREL2 closes the copies without asking.
  ${If} ${Silent}
    StrCpy $1 "ask"
    ${GetOptions} $CMDLINE "/CLOSEPAKREL2" $0
    ${IfNot} ${Errors}
      StrCpy $1 "quiet"
    ${EndIf}
    ${CHKPK2_ClosePakrel2} $1 $0
    ${If} ${Errors}
      ${StopWith} ${EXIT_CHECKS_CANNOT_RUN} "$(ChecksCannotRun)"
    ${ElseIf} $0 != 0
      ; The update does not go on: what was closed comes back at once.
      ${CHKPK2_RestartPakrel2} $0
      ${StopWith} ${EXIT_RUNNING_SILENT} "$(RunningSilent)"
    ${EndIf}
  ${EndIf}
FunctionEnd

; Adds each name of the CR LF separated $UserList to the drop-down list.
Function AddUsers
  StrCpy $1 0 ; where the current name starts
  StrCpy $2 0 ; the character looked at
  ${Do}
    StrCpy $3 $UserList 1 $2
    ${If} $3 == "$\r"
    ${OrIf} $3 == ""
      IntOp $4 $2 - $1
      StrCpy $5 $UserList $4 $1
      ${NSD_CB_AddString} $UserBox $5
      ${IfThen} $3 == "" ${|} ${ExitDo} ${|}
      IntOp $1 $2 + 2 ; past the CR LF
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
FunctionEnd

Function ChooseUserPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "$(ChooseUser)"
  Pop $0
  ${NSD_CreateDropList} 0 30u 60% 80u ""
  Pop $UserBox
  Call AddUsers
  ${If} $User != ""
    ${NSD_CB_SelectString} $UserBox $User
  ${Else}
    SendMessage $UserBox ${CB_SETCURSEL} 0 0
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ChooseUserLeave
  ${NSD_GetText} $UserBox $User
  ; Pakrel2 must not run while its files change: the library asks to close every copy, and
  ; the copies closed come back once the files are in place.
  ${CHKPK2_ClosePakrel2} ask $0
  ${If} ${Errors}
    ${StopWith} ${EXIT_CHECKS_CANNOT_RUN} "$(ChecksCannotRun)"
  ${ElseIf} $0 != 0
    ; The update does not go on now: the copies closed come back at once.
    ${CHKPK2_RestartPakrel2} $0
    MessageBox MB_ICONEXCLAMATION "$(StillRunning)"
    Abort ; stays on this page
  ${EndIf}
FunctionEnd

Section "Add-on"
  SetOutPath "$INSTDIR\Users\$User"
  ; The settings are written beside and then put in place; a file in use (open in a program that
  ; does not let it go) is replaced when Windows restarts, and NSIS's reboot flag says so.
  FileOpen $0 "$OUTDIR\ADDON.INI.new" w
  ${If} ${Errors}
    Abort ; the install fails: the include starts Pakrel2 again
  ${EndIf}
  FileWrite $0 "[Addon]$\r$\nEnabled=1$\r$\n"
  FileClose $0
  Delete "$OUTDIR\ADDON.INI"
  Rename /REBOOTOK "$OUTDIR\ADDON.INI.new" "$OUTDIR\ADDON.INI"
  ; The files are in place: Pakrel2 comes back as the person had it; when a file waits for the
  ; reboot, the include has it start at the person's next logon instead, from the new files.
  StrCpy $1 $CHKPK2_Restart ; not empty when copies were closed
  ${CHKPK2_RestartPakrel2} $0
  ${If} ${RebootFlag}
    ${If} $1 == ""
      MessageBox MB_ICONINFORMATION "$(ReplacedAtReboot)" /SD IDOK
    ${ElseIf} $0 = 0
      MessageBox MB_ICONINFORMATION "$(AfterReboot)" /SD IDOK
    ${Else}
      MessageBox MB_ICONEXCLAMATION "$(NotAfterReboot)" /SD IDOK
    ${EndIf}
    SetErrorLevel ${EXIT_REBOOT_NEEDED}
  ${ElseIf} $0 != 0
    DetailPrint "$(NotStartedAgain)"
  ${EndIf}
SectionEnd

; After the include's own restart for an install that failed.
Function TellNotInstalled
  MessageBox MB_ICONSTOP "$(NotInstalledAddon)" /SD IDOK
FunctionEnd
