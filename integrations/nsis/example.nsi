; An example installer for a Pakrel2 add-on that uses CHKPK2.nsh (NSIS 3). It finds the
; registered Pakrel2 folder, refuses to go on while a user has mail in an out-basket, offers the
; users of that installation to choose from, and asks to close running copies of Pakrel2 before
; it writes anything; the copies it closed are started again, as they ran, once its files are in
; place (or at once when it does not go on). Run silently (/S) it installs for the first user and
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
; (2 is NSIS's own for an installer stopped without a code of its own: none here.)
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
!include "CHKPK2.nsh"

!define EXIT_CHECKS_CANNOT_RUN 3
!define EXIT_NOT_INSTALLED 4
!define EXIT_NO_USERS 5
!define EXIT_OUT_BASKET 6
!define EXIT_RUNNING_SILENT 7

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
    ${StopWith} ${EXIT_CHECKS_CANNOT_RUN} "The Pakrel2 checks cannot run on this computer."
  ${EndIf}
  ${If} $INSTDIR == ""
    ${StopWith} ${EXIT_NOT_INSTALLED} "Pakrel2 is not installed on this computer."
  ${EndIf}
  ${If} $UserList == ""
    ${StopWith} ${EXIT_NO_USERS} "Pakrel2 in $INSTDIR has no users for your Windows account."
  ${EndIf}

  ${CHKPK2_CheckOutBaskets} $INSTDIR $0
  ${If} ${Errors}
    ${StopWith} ${EXIT_CHECKS_CANNOT_RUN} "The Pakrel2 checks cannot run on this computer."
  ${ElseIf} $0 != 0
    ${StopWith} ${EXIT_OUT_BASKET} "A Pakrel2 user still has mail in the out-basket.$\r$\n\
        Send it from Pakrel2 first, then run this installer again."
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
      ${StopWith} ${EXIT_CHECKS_CANNOT_RUN} "The Pakrel2 checks cannot run on this computer."
    ${ElseIf} $0 != 0
      ; The update does not go on: what was closed comes back at once.
      ${CHKPK2_RestartPakrel2} $0
      ${StopWith} ${EXIT_RUNNING_SILENT} "Pakrel2 is running. Close it, then run this installer again."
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
  ${NSD_CreateLabel} 0 0 100% 24u "Install the add-on for this Pakrel2 user of $INSTDIR:"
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
    ${StopWith} ${EXIT_CHECKS_CANNOT_RUN} "The Pakrel2 checks cannot run on this computer."
  ${ElseIf} $0 != 0
    ; The update does not go on now: the copies closed come back at once.
    ${CHKPK2_RestartPakrel2} $0
    MessageBox MB_ICONEXCLAMATION "Pakrel2 is still running. Close it, then choose Install again."
    Abort ; stays on this page
  ${EndIf}
FunctionEnd

Section "Add-on"
  SetOutPath "$INSTDIR\Users\$User"
  FileOpen $0 "$INSTDIR\Users\$User\ADDON.INI" w
  FileWrite $0 "[Addon]$\r$\nEnabled=1$\r$\n"
  FileClose $0
  ; The files are in place: Pakrel2 comes back as the person had it.
  ${CHKPK2_RestartPakrel2} $0
  ${If} $0 != 0
    DetailPrint "Pakrel2 could not be started again; start it yourself."
  ${EndIf}
SectionEnd
