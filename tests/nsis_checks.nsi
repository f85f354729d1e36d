; The installer that nsis_include_test.sh builds and runs: each macro of CHKPK2.nsh against the
; sample installations under ROOT, every answer written to a file of its own in RESULTS (no line
; end added; UTF-16LE in a Unicode installer, ANSI in an ANSI one), so that the test reads
; exactly what the installer's variables held.
;   makensis -DCHARSET=true|false -DROOT=... -DRESULTS=... -DDLL_FILE=... -DOUTFILE=... \
;            [-DSETTINGS] -X"!addincludedir <integrations/nsis>" nsis_checks.nsi
; SETTINGS defines the include's settings before it, each other than its default.
; Run with /S for a silent install, without for an interactive one (its one page closes by
; itself). With /MESSAGEONLY a message-only window of the application's class exists while the
; running-copy check is made; with /LANG=ID the installer's language ($LANGUAGE) is ID.
Unicode ${CHARSET}
RequestExecutionLevel user
Name "CHKPK2 checks"
OutFile "${OUTFILE}"
AutoCloseWindow true
Page instfiles "" HideProgressBar

; The macros call the DLL named by this variable, so that one run can also take it away.
Var DllPath
!define CHKPK2_DLL "$DllPath"
!ifdef SETTINGS
  !define CHKPK2_LIST_VAR "ADDON_USERS"
  !define CHKPK2_NAME_WIDTH 40
  !define CHKPK2_VALUE_WIDTH ${NSIS_MAX_STRLEN}
  !define CHKPK2_DETAILS 0
!endif
!include "CHKPK2.nsh"
!include FileFunc.nsh
!include LogicLib.nsh
!ifdef SETTINGS
  !if "${CHKPK2_LIST_VAR}${CHKPK2_NAME_WIDTH}|${CHKPK2_VALUE_WIDTH}|${CHKPK2_DETAILS}" != "ADDON_USERS40|${NSIS_MAX_STRLEN}|0"
    !error "the include changed a setting defined before it"
  !endif
!endif

!define APP_PATHS "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Pakrel232.exe"

Var Out
Var Registers
Var OldPath
Var Flag
; The macros' outputs, so that every register can be looked at around them.
Var Answer
Var List
Var First
Var Folder
Var MessageOnly ; 1 when the run is to make a message-only window
Var MsgClass
Var MsgWindow

; Writes VALUE to the file NAME in RESULTS.
!macro Put NAME VALUE
  FileOpen $Out "${RESULTS}\${NAME}" w
  !ifdef NSIS_UNICODE
    FileWriteUTF16LE $Out `${VALUE}`
  !else
    FileWrite $Out `${VALUE}`
  !endif
  FileClose $Out
!macroend

; Writes "set" or "clear" for the error flag as the last macro left it.
!macro PutErrors NAME
  StrCpy $Flag clear
  IfErrors 0 +2
    StrCpy $Flag set
  !insertmacro Put ${NAME} $Flag
!macroend

; Each check's answer, its error flag and what the include says of its error.
!macro Baskets CASE FOLDER
  SetErrors
  ${CHKPK2_CheckOutBaskets} `${FOLDER}` $Answer
  !insertmacro PutErrors errors.baskets.${CASE}
  !insertmacro Put baskets.${CASE} $Answer
  !insertmacro Put why.baskets.${CASE} $CHKPK2_Error
!macroend

!macro UserList CASE PK2DIR
  ${CHKPK2_LoadUserList} `${PK2DIR}` $List $First $Folder
  !insertmacro PutErrors errors.${CASE}
  !insertmacro Put list.${CASE} $List
  !insertmacro Put first.${CASE} $First
  !insertmacro Put folder.${CASE} $Folder
  !insertmacro Put why.${CASE} $CHKPK2_Error
!macroend

!macro Running CASE
  SetErrors
  ${CHKPK2_CheckPakrel2Loaded} $Answer
  !insertmacro PutErrors errors.${CASE}
  !insertmacro Put ${CASE} $Answer
  !insertmacro Put why.${CASE} $CHKPK2_Error
!macroend

!macro Copies CASE
  SetErrors
  ${CHKPK2_ListPakrel2Copies} $Answer
  !insertmacro PutErrors errors.${CASE}
  !insertmacro Put ${CASE} $Answer
  !insertmacro Put why.${CASE} $CHKPK2_Error
!macroend

; The installer's details, one line each, in the file NAME (empty in a silent install, which
; lists none): the list of the instfiles page, read item by item.
!define LVM_GETITEMCOUNT 0x1004
!ifdef NSIS_UNICODE
  !define LVM_GETITEMTEXT 0x1073
!else
  !define LVM_GETITEMTEXT 0x102D
!endif
!macro PutDetails NAME
  FileOpen $Out "${RESULTS}\${NAME}" w
  ${IfNot} ${Silent}
    FindWindow $0 "#32770" "" $HWNDPARENT
    GetDlgItem $0 $0 1016
    SendMessage $0 ${LVM_GETITEMCOUNT} 0 0 $1
    System::Call "*(&t${NSIS_MAX_STRLEN}) p .r3"
    ; LVITEM: mask, item, subitem, state, state mask, text, its size, and room for the rest.
    System::Call "*(i 0, i 0, i 0, i 0, i 0, p r3, i ${NSIS_MAX_STRLEN}, i 0, p 0, i 0, i 0, i 0, i 0, i 0) p .r4"
    StrCpy $2 0
    ${DoWhile} $2 < $1
      System::Call "user32::SendMessage(p r0, i ${LVM_GETITEMTEXT}, p r2, p r4)"
      System::Call "*$3(&t${NSIS_MAX_STRLEN} .r5)"
      !ifdef NSIS_UNICODE
        FileWriteUTF16LE $Out "$5$\r$\n"
      !else
        FileWrite $Out "$5$\r$\n"
      !endif
      IntOp $2 $2 + 1
    ${Loop}
    System::Free $3
    System::Free $4
  ${EndIf}
  FileClose $Out
!macroend

; The registration names FOLDER; what was there before comes back afterwards.
!macro Registered CASE FOLDER
  ClearErrors
  ReadRegStr $OldPath HKLM "${APP_PATHS}" "Path"
  IfErrors 0 +2
    StrCpy $OldPath "<none>"
  WriteRegStr HKLM "${APP_PATHS}" "Path" `${FOLDER}`
  SetErrors
  !insertmacro UserList ${CASE} "0"
  StrCmp $OldPath "<none>" 0 +3
    DeleteRegValue HKLM "${APP_PATHS}" "Path"
    Goto +2
    WriteRegStr HKLM "${APP_PATHS}" "Path" $OldPath
!macroend

; The installation is registered for the current user alone: the local machine's registration
; names no folder (its Path is empty) and the current user's names FOLDER. Both come back
; afterwards.
!macro RegisteredForUser CASE FOLDER
  ClearErrors
  ReadRegStr $OldPath HKLM "${APP_PATHS}" "Path"
  IfErrors 0 +2
    StrCpy $OldPath "<none>"
  WriteRegStr HKLM "${APP_PATHS}" "Path" ""
  WriteRegStr HKCU "${APP_PATHS}" "Path" `${FOLDER}`
  SetErrors
  !insertmacro UserList ${CASE} "0"
  DeleteRegKey HKCU "${APP_PATHS}"
  StrCmp $OldPath "<none>" 0 +3
    DeleteRegValue HKLM "${APP_PATHS}" "Path"
    Goto +2
    WriteRegStr HKLM "${APP_PATHS}" "Path" $OldPath
!macroend

!macro Registers
  StrCpy $Registers "$0|$1|$2|$3|$4|$5|$6|$7|$8|$9|$R0|$R1|$R2|$R3|$R4|$R5|$R6|$R7|$R8|$R9"
!macroend

; A message-only window of the application's class, made by this process: $MsgClass the class
; name, $MsgWindow the window (0 when none was made). The registers are left as they were.
!macro MessageOnlyWindow
  System::Store "s"
  System::Call "kernel32::GetModuleHandle(t 'user32') p .r1"
  System::Call "kernel32::GetProcAddress(p r1, m 'DefWindowProcW') p .r1"
  System::Call "kernel32::GetModuleHandle(p 0) p .r2"
  System::Call "*(&w12 'pkctl_frame') p .r3"
  ; WNDCLASSW: style, procedure, two extra sizes, instance, icon, cursor, brush, menu, class.
  System::Call "*(i 0, p r1, i 0, i 0, p r2, p 0, p 0, p 0, p 0, p r3) p .r0"
  System::Call "user32::RegisterClassW(p r0) i .r1"
  System::Free $0
  ; HWND_MESSAGE is -3.
  StrCpy $4 0
  System::Call "user32::CreateWindowExW(i 0, p r3, p 0, i 0, i 0, i 0, i 0, i 0, p -3, p 0, p r2, p 0) p .r4"
  StrCpy $MsgClass $3
  StrCpy $MsgWindow $4
  System::Store "l"
!macroend

!macro EndMessageOnlyWindow
  System::Store "s"
  StrCpy $3 $MsgClass
  StrCpy $4 $MsgWindow
  System::Call "user32::DestroyWindow(p r4)"
  System::Call "kernel32::GetModuleHandle(p 0) p .r2"
  System::Call "user32::UnregisterClassW(p r3, p r2)"
  System::Free $3
  System::Store "l"
!macroend

; Under Wine on a display without a window manager the progress bar is drawn anew at every step
; of a section, about 10 ms each: a section of a few thousand steps would take a minute.
Function HideProgressBar
  FindWindow $0 "#32770" "" $HWNDPARENT
  GetDlgItem $0 $0 1004
  ShowWindow $0 0 ; SW_HIDE
FunctionEnd

Section
  InitPluginsDir
  File "/oname=$PLUGINSDIR\CHKPK2.dll" "${DLL_FILE}"
  StrCpy $DllPath "$PLUGINSDIR\CHKPK2.dll"
  !insertmacro Put pluginsdir $PLUGINSDIR
  StrCpy $0 no
  ${IfThen} ${Silent} ${|} StrCpy $0 yes ${|}
  !insertmacro Put silent $0
  System::Call "kernel32::GetACP() i .r0"
  !insertmacro Put codepage $0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/MESSAGEONLY" $1
  StrCpy $MessageOnly 1
  ${IfThen} ${Errors} ${|} StrCpy $MessageOnly 0 ${|}
  ClearErrors
  ${GetOptions} $0 "/LANG=" $1
  ${IfNot} ${Errors}
    StrCpy $LANGUAGE $1
  ${EndIf}
  ; Every register is given a value of its own, looked at again at the end.
  StrCpy $0 r0
  StrCpy $1 r1
  StrCpy $2 r2
  StrCpy $3 r3
  StrCpy $4 r4
  StrCpy $5 r5
  StrCpy $6 r6
  StrCpy $7 r7
  StrCpy $8 r8
  StrCpy $9 r9
  StrCpy $R0 R0
  StrCpy $R1 R1
  StrCpy $R2 R2
  StrCpy $R3 R3
  StrCpy $R4 R4
  StrCpy $R5 R5
  StrCpy $R6 R6
  StrCpy $R7 R7
  StrCpy $R8 R8
  StrCpy $R9 R9
  !insertmacro Registers
  !insertmacro Put registers.before $Registers

  !insertmacro Baskets clean "${ROOT}\Clean"
  !insertmacro Baskets mail "${ROOT}\Mail\"
  !insertmacro Baskets clean.slash "${ROOT}\Clean\"
  ; Nothing searched is no answer: a folder without Users, one level too deep, none at all.
  !insertmacro Baskets nowhere "${ROOT}\Nowhere"
  !insertmacro Baskets deep "${ROOT}\Mail\Users"
  !insertmacro Baskets empty ""

  SetErrors
  !insertmacro UserList clean "${ROOT}\Clean"
  !insertmacro UserList many "${ROOT}\Many"
  !insertmacro UserList nowhere "${ROOT}\Nowhere"
  ; With a trailing backslash, which the library drops.
  !insertmacro Registered registered "${ROOT}\Clean\"
  !insertmacro RegisteredForUser registered.user "${ROOT}\Clean\"

  !ifdef NSIS_UNICODE
    ; Folder names outside the ANSI code page (1252: no Greek) cannot be passed exactly: the
    ; answer is "error", never the answer for the folder a near spelling names (Omega, which
    ; exists). A name the code page spells (A with diaeresis) passes as it is.
    !insertmacro Baskets omega "${ROOT}\${U+3A9}mega"
    SetErrors
    !insertmacro UserList omega "${ROOT}\${U+3A9}mega"
    !insertmacro Registered registered.omega "${ROOT}\${U+3A9}mega\"
    !insertmacro RegisteredForUser registered.user.omega "${ROOT}\${U+3A9}mega\"
    !insertmacro Baskets umlaut "${ROOT}\${U+C4}rende"
    SetErrors
    !insertmacro UserList umlaut "${ROOT}\${U+C4}rende"
  !endif

  StrCpy $MsgWindow 0
  ${If} $MessageOnly = 1
    !insertmacro MessageOnlyWindow
  ${EndIf}
  !insertmacro Put messageonly $MsgWindow
  !insertmacro Copies copies
  !insertmacro Running running
  ${If} $MsgWindow P<> 0
    !insertmacro EndMessageOnlyWindow
  ${EndIf}

  ; Without the DLL every macro answers "error" and sets the error flag; so does a file that is
  ; no DLL, and a DLL without the library's exports. $CHKPK2_Error tells them apart.
  StrCpy $DllPath "$PLUGINSDIR\missing.dll"
  !insertmacro Baskets missing "${ROOT}\Mail"
  ClearErrors
  !insertmacro UserList missing "${ROOT}\Clean"
  !insertmacro Running missing.running
  !insertmacro Copies missing.copies
  FileOpen $Out "$PLUGINSDIR\bad.dll" w
  FileWrite $Out "not a DLL"
  FileClose $Out
  StrCpy $DllPath "$PLUGINSDIR\bad.dll"
  !insertmacro Baskets bad "${ROOT}\Mail"
  CopyFiles /SILENT "$SYSDIR\version.dll" "$PLUGINSDIR\old.dll"
  StrCpy $DllPath "$PLUGINSDIR\old.dll"
  !insertmacro Running old.running

  !insertmacro Registers
  !insertmacro Put registers.after $Registers
  !insertmacro PutDetails details

  !insertmacro Put done yes
SectionEnd
