; CHKPK2.nsh: the three checks of CHKPK2.dll for NSIS installers, one line each.
;
;   !include "CHKPK2.nsh"
;   ...
;   InitPluginsDir
;   File "/oname=$PLUGINSDIR\CHKPK2.dll" "CHKPK2.dll"
;
;   ${CHKPK2_CheckOutBaskets} FOLDER $0
;       $0: 1 when a user folder under FOLDER\Users holds OUTBASKT.TXT, else 0.
;   ${CHKPK2_LoadUserList} PK2DIR $0 $1 $2
;       PK2DIR: the application folder, or a value beginning with 0 for the registered one.
;       $0: the user list, CR LF between names; $1: the first user; $2: the folder searched.
;   ${CHKPK2_CheckPakrel2Loaded} $0
;       $0: 0 when no copy of Pakrel2 is left running, 1 when copies are left running. Shows the
;       library's dialog while a copy runs and waits there for the person's answer.
;
; Each macro builds the library's parameter block and variable table in memory of its own,
; converts between NSIS strings and the ANSI strings the block holds (Unicode installers
; included), calls the export by the DLL's full path and frees what it allocated. The caller's
; registers are left as they were, except for the outputs named. When the DLL cannot be called
; the result is "error", the other outputs are empty ($2 is PK2DIR) and the error flag is set;
; otherwise the error flag is cleared.
;
; Folders and names are passed in the ANSI code page, as the library reads them. The list can
; hold more than an NSIS string does (NSIS_MAX_STRLEN with the terminator, 1,024 in the usual
; build): it is then cut after the last whole name whose ANSI text fits, never inside one.
;
; Define CHKPK2_DLL before the include to call the DLL from another place; it may name a
; variable, which is read at each call.

!ifndef CHKPK2_NSH_INCLUDED
!define CHKPK2_NSH_INCLUDED

!include Util.nsh

!ifndef CHKPK2_DLL
  !define CHKPK2_DLL "$PLUGINSDIR\CHKPK2.dll"
!endif

; The variable table: PK2DIR, the list and FIRSTUSER, in that order.
!define CHKPK2_SLOTS 3
; Bytes per name slot: a key such as %FIRSTUSER% and its terminator (the library's names have at
; most 29 characters).
!define CHKPK2_NAME_WIDTH 32
; Bytes per value slot, and of the string argument: room for a list of 4,095 characters, far
; more than an NSIS string holds, and for any folder an NSIS string holds, converted to ANSI.
!define CHKPK2_VALUE_WIDTH 4096
; The name of the variable that receives the list.
!define CHKPK2_LIST_VAR "USERLIST"

!define /math CHKPK2_VALUE_TEXT ${CHKPK2_VALUE_WIDTH} - 1
!define /math CHKPK2_NAMES_BYTES ${CHKPK2_SLOTS} * ${CHKPK2_NAME_WIDTH}
!define /math CHKPK2_VALUES_BYTES ${CHKPK2_SLOTS} * ${CHKPK2_VALUE_WIDTH}
; The most characters an NSIS string holds, without its terminator.
!define /math CHKPK2_STRING_TEXT ${NSIS_MAX_STRLEN} - 1

; A string argument in memory of its own, from SOURCE (a System source such as r0): ANSI, cut
; to the buffer and always terminated. Leaves the address (0 when out of memory) on the stack.
!macro CHKPK2_AnsiParam SOURCE
  System::Call "*(&m${CHKPK2_VALUE_TEXT} ${SOURCE}, &i1 0) p .s"
!macroend

!macro CHKPK2_CheckOutBaskets_
  System::Store "s"
  Pop $0 ; the folder
  StrCpy $9 "error"
  StrCpy $2 0
  !insertmacro CHKPK2_AnsiParam r0
  Pop $1
  StrCmp $1 0 chkpk2_cob_done
  ; Bytes 0-7 and 32-39 are the host's; the table is empty, the export reads only Param.
  System::Call "*(&v8, i 0, i 0, i 0, i 0, p 0, p 0, &v8, p r1) p .r2"
  StrCmp $2 0 chkpk2_cob_done
  System::Call `"${CHKPK2_DLL}"::CheckOutBaskets(p r2) i .r9`
chkpk2_cob_done:
  StrCmp $2 0 +2
    System::Free $2
  StrCmp $1 0 +2
    System::Free $1
  Push $9
  System::Store "l"
  Exch $0
  ClearErrors
  StrCmp $0 "error" 0 +2
    SetErrors
  Exch $0
!macroend

!macro CHKPK2_CheckOutBasketsCall FOLDER RESULT
  Push `${FOLDER}`
  ${CallArtificialFunction} CHKPK2_CheckOutBaskets_
  Pop ${RESULT}
!macroend
!define CHKPK2_CheckOutBaskets `!insertmacro CHKPK2_CheckOutBasketsCall`

; Cuts the ANSI list at $1 so that it fits an NSIS string: at the last CR LF that leaves at most
; CHKPK2_STRING_TEXT bytes before it, or to nothing when no whole name fits. A CR or LF byte is
; never the second byte of a double-byte character, so the cut never splits one.
!macro CHKPK2_CutList_
  System::Call "kernel32::lstrlenA(p r1) i .r5"
  IntCmp $5 ${CHKPK2_STRING_TEXT} chkpk2_cut_done chkpk2_cut_done
  StrCpy $5 ${CHKPK2_STRING_TEXT}
chkpk2_cut_look:
  IntCmp $5 0 chkpk2_cut_here chkpk2_cut_here
  IntPtrOp $6 $1 + $5
  ; Both bytes lie within the list: it is longer than the position looked at.
  System::Call "*$6(&i1 .r7, &i1 .r8)"
  IntOp $7 $7 & 0xFF
  IntOp $8 $8 & 0xFF
  IntCmp $7 13 0 chkpk2_cut_next chkpk2_cut_next
  IntCmp $8 10 chkpk2_cut_here
chkpk2_cut_next:
  IntOp $5 $5 - 1
  Goto chkpk2_cut_look
chkpk2_cut_here:
  IntPtrOp $6 $1 + $5
  System::Call "*$6(&i1 0)"
chkpk2_cut_done:
!macroend

!macro CHKPK2_LoadUserList_
  System::Store "s"
  Pop $0 ; PK2DIR
  StrCpy $R0 "" ; the list
  StrCpy $R1 "" ; the first user
  StrCpy $R2 $0 ; the folder searched
  StrCpy $9 "error"
  StrCpy $2 0
  StrCpy $3 0
  StrCpy $4 0
  System::Alloc ${CHKPK2_NAMES_BYTES}
  Pop $2
  StrCmp $2 0 chkpk2_lul_done
  System::Alloc ${CHKPK2_VALUES_BYTES}
  Pop $3
  StrCmp $3 0 chkpk2_lul_done
  !insertmacro CHKPK2_AnsiParam "'${CHKPK2_LIST_VAR}'"
  Pop $4
  StrCmp $4 0 chkpk2_lul_done
  ; Every slot is in use from the start, so the library finds each variable where it is put
  ; and never has to add one; the list and FIRSTUSER stay empty when it writes neither.
  System::Call "*$2(&m${CHKPK2_NAME_WIDTH} '%PK2DIR%', &m${CHKPK2_NAME_WIDTH} '%${CHKPK2_LIST_VAR}%', &m${CHKPK2_NAME_WIDTH} '%FIRSTUSER%')"
  System::Call "*$3(&m${CHKPK2_VALUE_TEXT} r0, &i1 0, &m${CHKPK2_VALUE_WIDTH} '', &m${CHKPK2_VALUE_WIDTH} '')"
  System::Call "*(&v8, i ${CHKPK2_SLOTS}, i ${CHKPK2_NAME_WIDTH}, i ${CHKPK2_VALUE_WIDTH}, i ${CHKPK2_SLOTS}, p r2, p r3, &v8, p r4) p .r1"
  StrCmp $1 0 chkpk2_lul_done
  System::Call `"${CHKPK2_DLL}"::LoadUserList(p r1) i .r9`
  System::Free $1
  StrCmp $9 "error" chkpk2_lul_done
  ; The library terminates every value within its slot; each read stops at the NSIS string's
  ; size as well.
  System::Call "*$3(&m${NSIS_MAX_STRLEN} .R2)"
  IntPtrOp $1 $3 + ${CHKPK2_VALUE_WIDTH}
  !insertmacro CHKPK2_CutList_
  System::Call "*$1(&m${NSIS_MAX_STRLEN} .R0)"
  IntPtrOp $1 $1 + ${CHKPK2_VALUE_WIDTH}
  System::Call "*$1(&m${NSIS_MAX_STRLEN} .R1)"
chkpk2_lul_done:
  StrCmp $4 0 +2
    System::Free $4
  StrCmp $3 0 +2
    System::Free $3
  StrCmp $2 0 +2
    System::Free $2
  Push $R2
  Push $R1
  Push $R0
  Push $9
  System::Store "l"
  Exch $0 ; the result
  ClearErrors
  StrCmp $0 "error" 0 +2
    SetErrors
  Pop $0
!macroend

!macro CHKPK2_LoadUserListCall PK2DIR LIST FIRST FOLDER
  Push `${PK2DIR}`
  ${CallArtificialFunction} CHKPK2_LoadUserList_
  Pop ${LIST}
  Pop ${FIRST}
  Pop ${FOLDER}
!macroend
!define CHKPK2_LoadUserList `!insertmacro CHKPK2_LoadUserListCall`

!macro CHKPK2_CheckPakrel2Loaded_
  System::Store "s"
  StrCpy $0 "error"
  ; The export uses no part of the block, which may then be null.
  System::Call `"${CHKPK2_DLL}"::CheckPakrel2Loaded(p 0) i .r0`
  Push $0
  System::Store "l"
  Exch $0
  ClearErrors
  StrCmp $0 "error" 0 +2
    SetErrors
  Exch $0
!macroend

!macro CHKPK2_CheckPakrel2LoadedCall RESULT
  ${CallArtificialFunction} CHKPK2_CheckPakrel2Loaded_
  Pop ${RESULT}
!macroend
!define CHKPK2_CheckPakrel2Loaded `!insertmacro CHKPK2_CheckPakrel2LoadedCall`

!endif
