; The NSIS include's closing and restart, built ANSI or Unicode (makensis -DUNICODE=true|false),
; with NSIS's plain page or with MUI2's (-DMUI, its abort warning on). The story.txt in the
; results folder says what the installer does after the closing, in the mode mode.txt names:
;   restart   starts the copies closed again, twice (silent)
;   abort     its section stops the install with Abort: the include's .onInstFailed restarts
;   file      its section writes over a file in use (File): the person answers the box, and
;             with Abort the install fails
;   twice     closes, waits until go.txt is in the results folder, closes again, and restarts:
;             the copies of both closings come back
;   cancel    (interactive, MUI2) closes from the welcome page's leave function; the person
;             cancels on the page after it, and MUI2 asks whether to quit
; It writes each answer to a line of its own in results.txt:
;   close RESULT            the result of ${CHKPK2_ClosePakrel2}
;   close2 RESULT           the second closing's
;   recorded RECORD         the record as $CHKPK2_Restart shows it
;   restart RESULT          the result of ${CHKPK2_RestartPakrel2}
;   after RECORD            the record afterwards (used up)
;   again RESULT            a second restart, which starts nothing
;   registers R             $R5 after the calls, as the installer left it
;   failed                  its own function after the include's .onInstFailed ran
;   guiend                  its own function after the include's .onGUIEnd ran
Unicode ${UNICODE}
Name "CHKPK2 restart checks"
OutFile "${OUT}"
RequestExecutionLevel user

!define CHKPK2_DLL "${DLL_PATH}"
!define CHKPK2_ONINSTFAILED NoteFailed
!define CHKPK2_ONGUIEND NoteGUIEnd
!include "CHKPK2.nsh"
!include FileFunc.nsh

Var Story
Var Mode

!ifdef MUI
  !include MUI2.nsh
  !define MUI_ABORTWARNING
  !define MUI_PAGE_CUSTOMFUNCTION_LEAVE CloseFirst
  !insertmacro MUI_PAGE_WELCOME
  !insertmacro MUI_PAGE_DIRECTORY
  !insertmacro MUI_PAGE_INSTFILES
  !insertmacro MUI_LANGUAGE "English"
!else
  Page instfiles
!endif

!macro Note TEXT
  FileOpen $9 "${RESULTS}\results.txt" a
  FileSeek $9 0 END
  FileWrite $9 `${TEXT}$\r$\n`
  FileClose $9
!macroend

Function .onInit
  FileOpen $9 "${RESULTS}\mode.txt" r
  FileRead $9 $Mode
  FileClose $9
  FileOpen $9 "${RESULTS}\story.txt" r
  FileRead $9 $Story
  FileClose $9
  ${If} $Story == "restart"
  ${OrIf} $Story == "twice"
  ${OrIf} $Story == "abort"
    SetSilent silent
  ${EndIf}
  Delete "${RESULTS}\results.txt"
FunctionEnd

Function CloseFirst
  ${If} $Story == "cancel"
    ${CHKPK2_ClosePakrel2} $Mode $0
    !insertmacro Note "close $0"
  ${EndIf}
FunctionEnd

Function NoteFailed
  !insertmacro Note "failed"
FunctionEnd

Function NoteGUIEnd
  !insertmacro Note "guiend"
FunctionEnd

Section
  ${If} $Story == "cancel"
    Return
  ${EndIf}
  StrCpy $R5 "kept"
  ${CHKPK2_ClosePakrel2} $Mode $0
  !insertmacro Note "close $0"
  ; The record alone on its line: it may fill an NSIS string.
  FileOpen $9 "${RESULTS}\results.txt" a
  FileSeek $9 0 END
  FileWrite $9 "recorded "
  FileWrite $9 $CHKPK2_Restart
  FileWrite $9 "$\r$\n"
  FileClose $9
  ${If} $Story == "twice"
    ; The test starts more copies meanwhile; it gives up after a minute.
    StrCpy $1 0
    ${DoUntil} ${FileExists} "${RESULTS}\go.txt"
      Sleep 100
      IntOp $1 $1 + 1
      ${IfThen} $1 > 600 ${|} ${ExitDo} ${|}
    ${Loop}
    ${CHKPK2_ClosePakrel2} $Mode $0
    !insertmacro Note "close2 $0"
  ${EndIf}
  ${If} $Story == "abort"
    Abort
  ${ElseIf} $Story == "file"
    File "/oname=${RESULTS}\held.dat" "${__FILEDIR__}\${__FILE__}"
  ${EndIf}
  ${CHKPK2_RestartPakrel2} $0
  !insertmacro Note "restart $0"
  !insertmacro Note "after $CHKPK2_Restart"
  ${CHKPK2_RestartPakrel2} $0
  !insertmacro Note "again $0"
  !insertmacro Note "registers $R5"
SectionEnd
