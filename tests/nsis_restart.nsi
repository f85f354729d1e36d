; The NSIS include's closing and restart, built ANSI or Unicode (makensis -DUNICODE=true|false).
; Run silently, it closes Pakrel2 in the mode that mode.txt in the results folder names, then
; starts the copies closed again, and writes each answer to a line of its own in results.txt:
;   close RESULT            the result of ${CHKPK2_ClosePakrel2}
;   recorded RECORD         the record the include kept
;   restart RESULT          the result of ${CHKPK2_RestartPakrel2}
;   after RECORD            the record afterwards (used up)
;   again RESULT            a second restart, which starts nothing
;   registers R             $R5 after the calls, as the installer left it
Unicode ${UNICODE}
Name "CHKPK2 restart checks"
OutFile "${OUT}"
RequestExecutionLevel user
SilentInstall silent

!define CHKPK2_DLL "${DLL_PATH}"
!include "CHKPK2.nsh"

Section
  FileOpen $9 "${RESULTS}\mode.txt" r
  FileRead $9 $8
  FileClose $9
  StrCpy $R5 "kept"
  FileOpen $9 "${RESULTS}\results.txt" w
  ${CHKPK2_ClosePakrel2} $8 $0
  FileWrite $9 "close $0$\r$\n"
  FileWrite $9 "recorded $CHKPK2_Restart$\r$\n"
  ${CHKPK2_RestartPakrel2} $0
  FileWrite $9 "restart $0$\r$\n"
  FileWrite $9 "after $CHKPK2_Restart$\r$\n"
  ${CHKPK2_RestartPakrel2} $0
  FileWrite $9 "again $0$\r$\n"
  FileWrite $9 "registers $R5$\r$\n"
  FileClose $9
SectionEnd
