; CHKPK2.nsh: the checks of CHKPK2.dll for NSIS 3 installers, one line each, in ANSI and
; Unicode installers. CHKPK2.dll is a 32-bit DLL: a 64-bit installer (Target amd64-unicode)
; stops makensis with an error.
;
;   !include "CHKPK2.nsh"
;   ...
;   InitPluginsDir
;   File "/oname=$PLUGINSDIR\CHKPK2.dll" "CHKPK2.dll"
;
;   ${CHKPK2_CheckOutBaskets} FOLDER $0
;       $0: 1 when a user folder under FOLDER\Users holds OUTBASKT.TXT, 0 when none does, or
;       "error" when FOLDER is empty or FOLDER\Users cannot be searched (nothing was looked at).
;   ${CHKPK2_LoadUserList} PK2DIR $0 $1 $2
;       PK2DIR: the application folder, or a value beginning with 0 for the registered one.
;       $0: the user list, CR LF between names; $1: the first user; $2: the folder searched.
;   ${CHKPK2_CheckPakrel2Loaded} $0
;       $0: 0 when no copy of Pakrel2 is left running, 1 when copies are left running. In an
;       interactive install the library's dialog is shown while a copy runs and the installer
;       waits there for the person's answer. In a silent install nothing is shown and nothing
;       waits: $0 is the library's IsPakrel2Running, 1 when a copy runs anywhere it can see
;       (here, on another desktop, in another user's session), else 0, and no copy is asked to
;       close.
;
;   ${CHKPK2_ClosePakrel2} ask|quiet $0
;       Closes Pakrel2 for an update and keeps the record of the copies closed in memory of the
;       include's own, as long as the library writes one (64 KiB); $CHKPK2_Restart shows it as
;       far as an NSIS string holds it, and is not empty while copies wait to come back. ask: as
;       CheckPakrel2Loaded, the library's dialog, and in a silent install the check that asks
;       nobody (nothing is closed); quiet: nothing is shown and nobody is asked, each copy here is
;       sent one close, and a copy that asks, has a box open, does not answer or stays open is
;       left as it is. $0: 0 when no copy is left running, 1 when copies are, 2 for a mode it
;       does not know.
;   ${CHKPK2_RestartPakrel2} $0
;       Starts again, as they ran, the copies the record names (only the registered
;       installation's own Pakrel232.exe, as the person who ran it; a copy that ran elevated
;       never), and uses the record up. When NSIS's reboot flag is set (a file in use waits for
;       the reboot), nothing is started from the old files: each copy is put in the person's
;       RunOnce, to start at their next logon. $0: 0 when every copy recorded started or was put
;       there (none recorded included), 1 when some could not be.
;   Every way out: the include defines .onInstFailed (the install failed after the closing: the
;       copies start again at once) and .onGUIEnd (the window is gone: cancelled, Quit, failed or
;       done: they start again, after the reboot when one is waited for); CHKPK2_ONINSTFAILED
;       and CHKPK2_ONGUIEND name the installer's own functions of those names, called after.
;   ${CHKPK2_ListPakrel2Copies} $0
;       $0: a line for each copy of Pakrel2 the library can see, CR LF between lines: where it
;       runs (here, desktop, session or nowindow), a tab, its process id, a tab, its main
;       window's title; empty when none runs. Shows nothing and sends nothing. A list longer
;       than an NSIS string is cut between whole lines. "error", with the error flag set, when
;       the DLL cannot be called.
;
; The dialog speaks the installer's language ($LANGUAGE) where the library has its texts, else
; English.
;
; When a check cannot be made the result is "error", the error flag is set and $CHKPK2_Error
; says why; otherwise the error flag is cleared and $CHKPK2_Error is empty. A check cannot be
; made when the DLL cannot be called (not extracted, not loadable, or without the export), when
; CheckOutBaskets is given no folder or one whose Users folder cannot be searched, or, in a
; Unicode installer, when a folder it is given (or the registered folder it would search) has a
; name that the ANSI code page cannot spell exactly: the library takes folders in that code
; page, and a near spelling would name another folder. LoadUserList has no result of its own:
; it tells by the error flag, and then $0 and $1 are empty and $2 is PK2DIR as given.
;
; Each check writes one line to the installer's details, "CHKPK2: " and what was checked and
; found (NSIS lists details while the instfiles page runs the sections; a line written before,
; in .onInit or a page's function, shows nowhere). !define CHKPK2_DETAILS 0 leaves them out.
;
; Each macro builds the library's parameter block and variable table in memory of its own,
; converts between NSIS strings and the ANSI strings the block holds, calls the export by the
; DLL's full path, unloads the DLL again (so that NSIS can remove the plug-ins folder when the
; installer ends; the library keeps nothing between calls) and frees what it allocated. The
; caller's registers are left as they were, except for the outputs named.
;
; The list can hold more than an NSIS string does (NSIS_MAX_STRLEN with the terminator, 1,024
; in the usual build): it is then cut after the last whole name whose ANSI text fits in
; NSIS_MAX_STRLEN - 1 bytes, never inside one. Names come back as the library found them: it
; lists only the user folders whose names the ANSI code page spells exactly.
;
; The include writes no code where it is included (a Unicode or Target line may follow it).
;
; The settings below may each be defined before the include, for example
;   !define CHKPK2_DLL "$INSTDIR\CHKPK2.dll"
; CHKPK2_DLL may name a variable, which is read at each call.

!ifndef CHKPK2_NSH_INCLUDED
!define CHKPK2_NSH_INCLUDED

!include LogicLib.nsh
!include Util.nsh

; ---- Settings

; The DLL's full path at run time.
!ifndef CHKPK2_DLL
  !define CHKPK2_DLL "$PLUGINSDIR\CHKPK2.dll"
!endif
; 1: each check writes one line to the installer's details; 0: none.
!ifndef CHKPK2_DETAILS
  !define CHKPK2_DETAILS 1
!endif
; The name of the variable that receives the list: 1 to 29 characters, the library's limit.
!ifndef CHKPK2_LIST_VAR
  !define CHKPK2_LIST_VAR "USERLIST"
!endif
; Bytes per name slot: at least 32, a key such as %FIRSTUSER% of up to 31 characters and its
; terminator.
!ifndef CHKPK2_NAME_WIDTH
  !define CHKPK2_NAME_WIDTH 32
!endif
; Bytes per value slot, and of the folder argument: at least NSIS_MAX_STRLEN. The default holds
; any folder an NSIS string holds, converted to ANSI in any code page (at most three bytes for
; each UTF-16 unit, where the ANSI code page is UTF-8), and a list longer than an NSIS string.
!ifndef CHKPK2_VALUE_WIDTH
  !define /math CHKPK2_VALUE_WIDTH ${NSIS_MAX_STRLEN} * 4
!endif

; ---- Checks of the settings and of the target

; Inserted here and again by each macro, so that a Target line after the include is caught too.
!macro CHKPK2_RequireX86
  !if ${NSIS_PTR_SIZE} > 4
    !error "CHKPK2.nsh: CHKPK2.dll is a 32-bit DLL, which a 64-bit installer (target ${NSIS_CPU}) cannot load. Build a 32-bit installer: Target x86-unicode or x86-ansi."
  !endif
!macroend
!insertmacro CHKPK2_RequireX86

!if ${CHKPK2_NAME_WIDTH} < 32
  !error "CHKPK2.nsh: CHKPK2_NAME_WIDTH is ${CHKPK2_NAME_WIDTH}; a name slot needs at least 32 bytes."
!endif
!if "${CHKPK2_DETAILS}" != "0"
  !if "${CHKPK2_DETAILS}" != "1"
    !error "CHKPK2.nsh: CHKPK2_DETAILS is ${CHKPK2_DETAILS}; it is 1 (a line in the installer's details for each check) or 0 (none)."
  !endif
!endif
!if ${CHKPK2_VALUE_WIDTH} < ${NSIS_MAX_STRLEN}
  !error "CHKPK2.nsh: CHKPK2_VALUE_WIDTH is ${CHKPK2_VALUE_WIDTH}; a value slot needs at least NSIS_MAX_STRLEN (${NSIS_MAX_STRLEN}) bytes."
!endif

; ---- The block's layout and the library's names (fixed)

; CallParams: 44 bytes in a 32-bit process.
!define CHKPK2_PARAMS_BYTES 44
; The variable table: PK2DIR, the list and FIRSTUSER, in that order.
!define CHKPK2_SLOTS 3
!define /math CHKPK2_NAMES_BYTES ${CHKPK2_SLOTS} * ${CHKPK2_NAME_WIDTH}
!define /math CHKPK2_VALUES_BYTES ${CHKPK2_SLOTS} * ${CHKPK2_VALUE_WIDTH}
; Room for an NSIS string as UTF-16, terminator included.
!define /math CHKPK2_WIDE_BYTES ${NSIS_MAX_STRLEN} * 2
; The most characters an NSIS string holds, without its terminator.
!define /math CHKPK2_STRING_TEXT ${NSIS_MAX_STRLEN} - 1
; CheckOutBaskets' memory: the block, the folder argument, the wide scratch.
!define /math CHKPK2_COB_BYTES ${CHKPK2_PARAMS_BYTES} + ${CHKPK2_VALUE_WIDTH}
!define /redef /math CHKPK2_COB_BYTES ${CHKPK2_COB_BYTES} + ${CHKPK2_WIDE_BYTES}
; LoadUserList's memory: the block, the names, the values, the list variable's name (a name
; slot's width), an ANSI scratch (a value slot's width) and the wide scratch.
!define /math CHKPK2_LUL_BYTES ${CHKPK2_PARAMS_BYTES} + ${CHKPK2_NAMES_BYTES}
!define /redef /math CHKPK2_LUL_BYTES ${CHKPK2_LUL_BYTES} + ${CHKPK2_VALUES_BYTES}
!define /redef /math CHKPK2_LUL_BYTES ${CHKPK2_LUL_BYTES} + ${CHKPK2_NAME_WIDTH}
!define /redef /math CHKPK2_LUL_BYTES ${CHKPK2_LUL_BYTES} + ${CHKPK2_VALUE_WIDTH}
!define /redef /math CHKPK2_LUL_BYTES ${CHKPK2_LUL_BYTES} + ${CHKPK2_WIDE_BYTES}
; Where the application registers its folder.
!define CHKPK2_APP_PATHS "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Pakrel232.exe"

; Puts the ANSI spelling of SOURCE (a register) in the SIZE bytes at ADDR, terminated, and sets
; $8 to 1; $8 is 0 when it has no exact spelling there, and nothing is to be called with those
; bytes. In a Unicode installer the text is converted to the ANSI code page and back into the
; wide scratch at WIDE: only an exact round trip names the same folder (a best-fit conversion
; spells a Greek capital omega as a Latin O, which names another folder), and a spelling that
; does not fit SIZE bytes fails. Uses $5 to $7.
!macro CHKPK2_PutAnsi SOURCE ADDR SIZE WIDE
  StrCpy $8 0
  StrCpy $5 ${SOURCE}
  !ifdef NSIS_UNICODE
    StrCpy $6 0
    ; Writes at most SIZE bytes, terminator included; 0 when they do not hold the spelling.
    System::Call "kernel32::WideCharToMultiByte(i 0, i 0, w r5, i -1, p ${ADDR}, i ${SIZE}, p 0, p 0) i .r6"
    ${If} $6 <> 0
      StrCpy $6 0
      ; Writes at most NSIS_MAX_STRLEN UTF-16 units, the scratch's size; 0 when more are needed.
      System::Call "kernel32::MultiByteToWideChar(i 0, i 0, p ${ADDR}, i -1, p ${WIDE}, i ${NSIS_MAX_STRLEN}) i .r6"
      StrLen $7 $5
      IntOp $7 $7 + 1
      ${If} $6 = $7
        ; Byte for byte, terminators included: both texts hold that many bytes.
        IntOp $6 $6 * 2
        StrCpy $7 0
        System::Call "ntdll::RtlCompareMemory(w r5, p ${WIDE}, i r6) i .r7"
        ${If} $7 = $6
          StrCpy $8 1
        ${EndIf}
      ${EndIf}
    ${EndIf}
  !else
    ; The NSIS string is ANSI already; it holds fewer than NSIS_MAX_STRLEN <= SIZE bytes.
    System::Call "kernel32::lstrcpynA(p ${ADDR}, m r5, i ${SIZE})"
    StrCpy $8 1
  !endif
!macroend

; $CHKPK2_Error, why the last check could not be made: declared where a macro is first used, so
; that an installer that uses none is not warned of a variable it never uses.
!macro CHKPK2_DeclareError
  !ifndef CHKPK2_ERROR_DECLARED
    !define CHKPK2_ERROR_DECLARED
    Var /GLOBAL CHKPK2_Error
  !endif
!macroend

; One line of what a check found in the installer's details, unless CHKPK2_DETAILS is 0.
!macro CHKPK2_Detail TEXT
  !if "${CHKPK2_DETAILS}" == "1"
    DetailPrint `CHKPK2: ${TEXT}`
  !endif
!macroend

; Says in $CHKPK2_Error why the DLL's EXPORT could not be called: the file is not there, it does
; not load (the platform's error number), or it has no such export (an older CHKPK2.dll). The
; look loads the DLL and frees it again. Uses $5 to $7.
!macro CHKPK2_WhyNotCalledAt EXPORT DLL
  StrCpy $5 "${DLL}"
  ${If} ${FileExists} $5
    StrCpy $6 0
    System::Call "kernel32::LoadLibrary(t r5) p .r6 ?e"
    Pop $7 ; the platform's error
    ${If} $6 P= 0
      StrCpy $CHKPK2_Error "$5 does not load (error $7): it is no 32-bit DLL, or damaged"
    ${Else}
      StrCpy $7 0
      System::Call "kernel32::GetProcAddress(p r6, m '${EXPORT}') p .r7"
      System::Call "kernel32::FreeLibrary(p r6)"
      ${If} $7 P= 0
        StrCpy $CHKPK2_Error "$5 has no export ${EXPORT}: an older CHKPK2.dll"
      ${Else}
        StrCpy $CHKPK2_Error "$5 could not be called"
      ${EndIf}
    ${EndIf}
  ${Else}
    StrCpy $CHKPK2_Error "$5 is not there: extract it first (File /oname=...)"
  ${EndIf}
!macroend

!macro CHKPK2_WhyNotCalled EXPORT
  !insertmacro CHKPK2_WhyNotCalledAt ${EXPORT} "${CHKPK2_DLL}"
!macroend

; Says in $CHKPK2_Error that the ANSI code page cannot spell FOLDER.
!macro CHKPK2_WhyNotSpelled FOLDER
  StrCpy $CHKPK2_Error "the ANSI code page cannot spell the folder ${FOLDER}, and the library takes folders in it"
!macroend

; Sets $5 to the Users folder of FOLDER (a register), and $8 to 1 when it can be searched, else 0.
; ANSI is FOLDER's ANSI spelling, terminated in memory: as the library does, a backslash is put
; between the two unless FOLDER ends with one, found as the code page finds characters (a
; double-byte character's second byte may be a backslash's). The search is NSIS's own, and ends
; at once. Uses $5 to $8.
!macro CHKPK2_UsersFolder FOLDER ANSI
  System::Call "kernel32::lstrlenA(p ${ANSI}) i .r6"
  StrCpy $5 "${FOLDER}\Users"
  ${If} $6 > 0
    IntPtrOp $6 ${ANSI} + $6
    System::Call "user32::CharPrevA(p ${ANSI}, p r6) p .r6"
    ; One byte within the spelling: CharPrevA gives a character of it.
    System::Call "*$6(&i1 .r7)"
    IntOp $7 $7 & 0xFF
    ${IfThen} $7 = 92 ${|} StrCpy $5 "${FOLDER}Users" ${|}
  ${EndIf}
  StrCpy $8 0
  ClearErrors
  FindFirst $6 $7 "$5\*"
  ${IfNot} ${Errors}
    StrCpy $8 1
    FindClose $6
  ${EndIf}
!macroend

; Leaves the result (on the stack) as the caller's error flag: set for "error", else clear.
!macro CHKPK2_ResultToErrors
  Exch $0
  ClearErrors
  ${If} $0 == "error"
    SetErrors
  ${EndIf}
  Exch $0
!macroend

!macro CHKPK2_CheckOutBaskets_
  System::Store "s"
  Pop $0 ; the folder
  StrCpy $9 "error"
  StrCpy $CHKPK2_Error ""
  ${If} $0 == ""
    ; The library would search \Users of the current drive, which no installer means.
    StrCpy $CHKPK2_Error "CheckOutBaskets was given no folder"
  ${Else}
    System::Alloc ${CHKPK2_COB_BYTES}
    Pop $1
    ${If} $1 P= 0
      StrCpy $CHKPK2_Error "out of memory"
    ${Else}
      IntPtrOp $2 $1 + ${CHKPK2_PARAMS_BYTES} ; the folder argument, VALUE_WIDTH bytes
      IntPtrOp $3 $2 + ${CHKPK2_VALUE_WIDTH} ; the wide scratch
      !insertmacro CHKPK2_PutAnsi $0 $2 ${CHKPK2_VALUE_WIDTH} $3
      ${If} $8 = 1
        ; Bytes 0-7 and 32-39 are the host's; the table is empty (the memory comes zeroed), the
        ; export reads only Param. Writes the block's 44 bytes.
        System::Call "*$1(&v8, i 0, i 0, i 0, i 0, p 0, p 0, &v8, p r2)"
        System::Call `"${CHKPK2_DLL}"::CheckOutBaskets(p r1) i .r9 ?u`
        ${If} $9 == "error"
          !insertmacro CHKPK2_WhyNotCalled CheckOutBaskets
        ${ElseIf} $9 = 0
          ; The library answers 0 as well when it searched nothing: a 0 is believed only when
          ; the Users folder can be searched.
          !insertmacro CHKPK2_UsersFolder $0 $2
          ${If} $8 = 0
            StrCpy $9 "error"
            StrCpy $CHKPK2_Error "$5 cannot be searched: no such folder, or no right to list it"
          ${EndIf}
        ${EndIf}
      ${Else}
        !insertmacro CHKPK2_WhyNotSpelled $0
      ${EndIf}
      System::Free $1
    ${EndIf}
  ${EndIf}
  ${If} $0 == ""
    !insertmacro CHKPK2_Detail "out-baskets: error, $CHKPK2_Error"
  ${ElseIf} $9 == "error"
    !insertmacro CHKPK2_Detail "out-baskets of $0: error, $CHKPK2_Error"
  ${ElseIf} $9 = 1
    !insertmacro CHKPK2_Detail "out-baskets of $0: a user has mail waiting"
  ${Else}
    !insertmacro CHKPK2_Detail "out-baskets of $0: none"
  ${EndIf}
  Push $9
  System::Store "l"
  !insertmacro CHKPK2_ResultToErrors
!macroend

!macro CHKPK2_CheckOutBasketsCall FOLDER RESULT
  !insertmacro CHKPK2_RequireX86
  !insertmacro CHKPK2_DeclareError
  Push `${FOLDER}`
  ${CallArtificialFunction} CHKPK2_CheckOutBaskets_
  Pop ${RESULT}
!macroend
!define CHKPK2_CheckOutBaskets `!insertmacro CHKPK2_CheckOutBasketsCall`

; Cuts the ANSI list at $R6 so that it fits an NSIS string: at the last CR LF that leaves at
; most CHKPK2_STRING_TEXT bytes before it, or to nothing when no whole name fits. A CR or LF
; byte is never the second byte of a double-byte character, so the cut never splits one. The
; library terminates the list within its slot. Uses $5 to $8.
!macro CHKPK2_CutList
  System::Call "kernel32::lstrlenA(p R6) i .r5"
  ${If} $5 > ${CHKPK2_STRING_TEXT}
    StrCpy $5 ${CHKPK2_STRING_TEXT}
    ${Do}
      ${IfThen} $5 = 0 ${|} ${ExitDo} ${|}
      IntPtrOp $6 $R6 + $5
      ; Both bytes lie within the list: it is longer than the position looked at.
      System::Call "*$6(&i1 .r7, &i1 .r8)"
      IntOp $7 $7 & 0xFF
      IntOp $8 $8 & 0xFF
      ${If} $7 = 13
      ${AndIf} $8 = 10
        ${ExitDo}
      ${EndIf}
      IntOp $5 $5 - 1
    ${Loop}
    IntPtrOp $6 $R6 + $5
    System::Call "*$6(&i1 0)"
  ${EndIf}
!macroend

; The details' line for a list that was made: $R0 the list, $R1 the first user, $R2 the folder
; searched (its ANSI spelling at $3). Uses $5 to $8.
!macro CHKPK2_ListDetail
  ${If} $R2 == ""
    !insertmacro CHKPK2_Detail "users of the registered folder: no folder is registered"
  ${ElseIf} $R0 == ""
    !insertmacro CHKPK2_UsersFolder $R2 $3
    ${If} $8 = 1
      !insertmacro CHKPK2_Detail "users of $R2: none for this Windows account"
    ${Else}
      !insertmacro CHKPK2_Detail "users of $R2: none, $5 cannot be searched"
    ${EndIf}
  ${ElseIf} $R0 S== $R1
    !insertmacro CHKPK2_Detail "users of $R2: $R1"
  ${Else}
    ; Counting the names would take a step of the script for each character, and an installer
    ; with its page shown is slow at every step.
    !insertmacro CHKPK2_Detail "users of $R2: $R1 and more"
  ${EndIf}
!macroend

!macro CHKPK2_LoadUserList_
  System::Store "s"
  Pop $0 ; PK2DIR
  StrCpy $R0 "" ; the list
  StrCpy $R1 "" ; the first user
  StrCpy $R2 $0 ; the folder searched
  StrCpy $9 "error"
  StrCpy $CHKPK2_Error "out of memory"
  System::Alloc ${CHKPK2_LUL_BYTES}
  Pop $1
  ${If} $1 P<> 0
    StrCpy $CHKPK2_Error ""
    IntPtrOp $2 $1 + ${CHKPK2_PARAMS_BYTES} ; the names
    IntPtrOp $3 $2 + ${CHKPK2_NAMES_BYTES} ; the values, PK2DIR's first
    IntPtrOp $4 $3 + ${CHKPK2_VALUES_BYTES} ; Param: the list variable's name
    IntPtrOp $R3 $4 + ${CHKPK2_NAME_WIDTH} ; the ANSI scratch
    IntPtrOp $R4 $R3 + ${CHKPK2_VALUE_WIDTH} ; the wide scratch
    StrCpy $R5 $0 1
    StrCpy $8 1
    ${If} $R5 == "0"
      ; The library looks at nothing after the 0.
      System::Call "kernel32::lstrcpynA(p r3, m '0', i ${CHKPK2_VALUE_WIDTH})"
      !ifdef NSIS_UNICODE
        ; The library reads the registered folder in the ANSI code page, from the first of its
        ; places that holds one: the local machine's key in the registry view of a 32-bit
        ; process, the same key in the 64-bit view, then the current user's key. A name the
        ; code page cannot spell would be read as another folder's. The ANSI scratch takes
        ; the spelling, which is not used further.
        SetRegView 32
        ReadRegStr $5 HKLM "${CHKPK2_APP_PATHS}" "Path"
        SetRegView lastused
        ${If} $5 == ""
          SetRegView 64
          ReadRegStr $5 HKLM "${CHKPK2_APP_PATHS}" "Path"
          SetRegView lastused
        ${EndIf}
        ${If} $5 == ""
          ReadRegStr $5 HKCU "${CHKPK2_APP_PATHS}" "Path"
        ${EndIf}
        ${If} $5 != ""
          !insertmacro CHKPK2_PutAnsi $5 $R3 ${CHKPK2_VALUE_WIDTH} $R4
        ${EndIf}
      !endif
    ${Else}
      !insertmacro CHKPK2_PutAnsi $0 $3 ${CHKPK2_VALUE_WIDTH} $R4
    ${EndIf}
    ${If} $8 = 1
      ; Every slot is in use from the start, so the library finds each variable where it is put
      ; and never has to add one; the list and FIRSTUSER stay empty (the memory comes zeroed)
      ; when it writes neither. Each name is copied into its slot's NAME_WIDTH bytes.
      System::Call "kernel32::lstrcpynA(p r2, m '%PK2DIR%', i ${CHKPK2_NAME_WIDTH})"
      IntPtrOp $5 $2 + ${CHKPK2_NAME_WIDTH}
      System::Call "kernel32::lstrcpynA(p r5, m '%${CHKPK2_LIST_VAR}%', i ${CHKPK2_NAME_WIDTH})"
      IntPtrOp $5 $5 + ${CHKPK2_NAME_WIDTH}
      System::Call "kernel32::lstrcpynA(p r5, m '%FIRSTUSER%', i ${CHKPK2_NAME_WIDTH})"
      System::Call "kernel32::lstrcpynA(p r4, m '${CHKPK2_LIST_VAR}', i ${CHKPK2_NAME_WIDTH})"
      ; Writes the block's 44 bytes.
      System::Call "*$1(&v8, i ${CHKPK2_SLOTS}, i ${CHKPK2_NAME_WIDTH}, i ${CHKPK2_VALUE_WIDTH}, i ${CHKPK2_SLOTS}, p r2, p r3, &v8, p r4)"
      System::Call `"${CHKPK2_DLL}"::LoadUserList(p r1) i .r9 ?u`
      ${If} $9 == "error"
        !insertmacro CHKPK2_WhyNotCalled LoadUserList
      ${Else}
        ; Each read copies NSIS_MAX_STRLEN bytes, within the slot (VALUE_WIDTH is no smaller)
        ; and within the System plug-in's string buffer; the library terminates every value
        ; within its slot. PK2DIR changes only when it began with 0: the registered folder,
        ; which the library keeps under 256 bytes.
        ${If} $R5 == "0"
          System::Call "*$3(&m${NSIS_MAX_STRLEN} .R2)"
        ${EndIf}
        IntPtrOp $R6 $3 + ${CHKPK2_VALUE_WIDTH}
        !insertmacro CHKPK2_CutList
        System::Call "*$R6(&m${NSIS_MAX_STRLEN} .R0)"
        IntPtrOp $R6 $R6 + ${CHKPK2_VALUE_WIDTH}
        System::Call "*$R6(&m${NSIS_MAX_STRLEN} .R1)"
        !insertmacro CHKPK2_ListDetail
      ${EndIf}
    ${Else}
      ; The spelling that failed is in $5: the folder given, or the registered one.
      !insertmacro CHKPK2_WhyNotSpelled $5
    ${EndIf}
    System::Free $1
  ${EndIf}
  ${If} $9 == "error"
    !insertmacro CHKPK2_Detail "users of $0: error, $CHKPK2_Error"
  ${EndIf}
  Push $R2
  Push $R1
  Push $R0
  Push $9
  System::Store "l"
  !insertmacro CHKPK2_ResultToErrors
  ; The result is told by the error flag alone: dropped, and $0 is the caller's again.
  Exch $0
  Pop $0
!macroend

!macro CHKPK2_LoadUserListCall PK2DIR LIST FIRST FOLDER
  !insertmacro CHKPK2_RequireX86
  !insertmacro CHKPK2_DeclareError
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
  StrCpy $CHKPK2_Error ""
  ${If} ${Silent}
    ; No one is there to answer the library's dialog: the library's check that asks nobody
    ; counts the copies, wherever they run, and leaves them alone.
    System::Call `"${CHKPK2_DLL}"::IsPakrel2Running(p 0) i .r0 ?u`
    StrCpy $1 "IsPakrel2Running"
    StrCpy $2 " (a silent install: nobody asked)"
  ${Else}
    ; The dialog and closing of CheckPakrel2Loaded, through ClosePakrel2 ask, which reads the
    ; installer's language; the record of the copies closed is not kept.
    StrCpy $R0 ""
    StrCpy $R1 "ask"
    !insertmacro CHKPK2_CallWithRecord ClosePakrel2
    StrCpy $0 $9
    StrCpy $1 "ClosePakrel2"
    StrCpy $2 ""
  ${EndIf}
  ${If} $0 == "error"
    !insertmacro CHKPK2_WhyNotCalled $1
    !insertmacro CHKPK2_Detail "Pakrel2 running: error, $CHKPK2_Error"
  ${ElseIf} $0 = 0
    !insertmacro CHKPK2_Detail "Pakrel2 running: no copy$2"
  ${Else}
    !insertmacro CHKPK2_Detail "Pakrel2 running: a copy is left running$2"
  ${EndIf}
  Push $0
  System::Store "l"
  !insertmacro CHKPK2_ResultToErrors
!macroend

!macro CHKPK2_CheckPakrel2LoadedCall RESULT
  !insertmacro CHKPK2_RequireX86
  !insertmacro CHKPK2_DeclareError
  ${CallArtificialFunction} CHKPK2_CheckPakrel2Loaded_
  Pop ${RESULT}
!macroend
!define CHKPK2_CheckPakrel2Loaded `!insertmacro CHKPK2_CheckPakrel2LoadedCall`

; ---- Closing Pakrel2 for an update, and starting it again after

; The record ClosePakrel2 writes is plain ASCII, up to the library's limit of 64 KiB with its
; terminator (dozens of copies with long paths, folders and arguments): more than an NSIS string
; holds. So the include keeps it where nothing can cut it, in memory of its own kept for the
; installer's life, whose PK2RESTART value slot is that wide: the library never has to leave a
; copy out for want of room. The memory is the installer's alone: nothing outside the process
; can change what the restart starts (and the library starts only from a record bound to the
; closing that wrote it). $CHKPK2_Restart shows the record as far as an NSIS string holds it:
; the whole record in most installs, and not empty while copies wait to come back.
!define CHKPK2_RESTART_BYTES 65536
; Param's room: the mode, "ask" or "quiet", or the restart's "reboot"; a longer one is none the
; library knows.
!define CHKPK2_MODE_BYTES 16
; The memory: the block, two name slots and two value slots (PK2RESTART and PK2LANG, the
; language of the dialog's texts), Param.
!define /math CHKPK2_RESTART_MEMORY ${CHKPK2_NAME_WIDTH} + ${CHKPK2_RESTART_BYTES}
!define /redef /math CHKPK2_RESTART_MEMORY ${CHKPK2_RESTART_MEMORY} * 2
!define /redef /math CHKPK2_RESTART_MEMORY ${CHKPK2_RESTART_MEMORY} + ${CHKPK2_PARAMS_BYTES}
!define /redef /math CHKPK2_RESTART_MEMORY ${CHKPK2_RESTART_MEMORY} + ${CHKPK2_MODE_BYTES}
; After them, the address of the memory of an earlier closing whose record still waits (0 for
; none): an installer that closes again before it restarts keeps both records, and the restart
; starts the copies of each.
!define CHKPK2_LINK_OFFSET ${CHKPK2_RESTART_MEMORY}
!define /redef /math CHKPK2_RESTART_MEMORY ${CHKPK2_RESTART_MEMORY} + 8
; Where the PK2RESTART value lies in that memory: after the block and the two name slots.
!define /math CHKPK2_RECORD_OFFSET ${CHKPK2_NAME_WIDTH} * 2
!define /redef /math CHKPK2_RECORD_OFFSET ${CHKPK2_RECORD_OFFSET} + ${CHKPK2_PARAMS_BYTES}

; The include's variables for the closing and the restart, declared where a macro first needs
; them. $CHKPK2_Restart: the record as far as an NSIS string holds it; $CHKPK2_RecordMemory: the
; address of the memory above, empty until the first closing; $CHKPK2_RecordDll: the DLL the
; last closing or restart called, the one the installer's end restarts with.
!macro CHKPK2_DeclareRestart
  !ifndef CHKPK2_RESTART_DECLARED
    !define CHKPK2_RESTART_DECLARED
    Var /GLOBAL CHKPK2_Restart
    Var /GLOBAL CHKPK2_RecordMemory
    Var /GLOBAL CHKPK2_RecordDll
  !endif
!macroend
; Where the installer's end goes to restart what is left: addresses in the include's code, set by
; the first closing; empty until then (the installer's end then does nothing).
!macro CHKPK2_DeclareAtExit
  !ifndef CHKPK2_AT_EXIT_DECLARED
    !define CHKPK2_AT_EXIT_DECLARED
    Var /GLOBAL CHKPK2_AtFailure
    Var /GLOBAL CHKPK2_AtGUIEnd
  !endif
!macroend

; Calls EXPORT of the DLL DLL with the block in the memory at $1 (CHKPK2_RESTART_MEMORY bytes): a
; table of two variables, PK2RESTART as the memory holds it and PK2LANG the installer's language
; ($LANGUAGE, so that the dialog speaks it), and Param $R1 (ANSI, short enough for its room); $9
; the result or "error". The PK2RESTART value is left where the library wrote it. Uses $2 to $4
; and $6.
!macro CHKPK2_CallWithRecordAt EXPORT DLL
  StrCpy $9 "error"
  IntPtrOp $2 $1 + ${CHKPK2_PARAMS_BYTES} ; the name slots
  IntPtrOp $3 $1 + ${CHKPK2_RECORD_OFFSET} ; the value slots
  ; Each copy is bounded by its slot's width.
  System::Call "kernel32::lstrcpynA(p r2, m '%PK2RESTART%', i ${CHKPK2_NAME_WIDTH})"
  IntPtrOp $4 $2 + ${CHKPK2_NAME_WIDTH}
  System::Call "kernel32::lstrcpynA(p r4, m '%PK2LANG%', i ${CHKPK2_NAME_WIDTH})"
  IntPtrOp $4 $3 + ${CHKPK2_RESTART_BYTES}
  StrCpy $6 $LANGUAGE
  System::Call "kernel32::lstrcpynA(p r4, m r6, i ${CHKPK2_RESTART_BYTES})"
  IntPtrOp $4 $4 + ${CHKPK2_RESTART_BYTES} ; Param
  System::Call "kernel32::lstrcpynA(p r4, m R1, i ${CHKPK2_MODE_BYTES})"
  ; Writes the block's 44 bytes.
  System::Call "*$1(&v8, i 2, i ${CHKPK2_NAME_WIDTH}, i ${CHKPK2_RESTART_BYTES}, i 2, p r2, p r3, &v8, p r4)"
  System::Call `"${DLL}"::${EXPORT}(p r1) i .r9 ?u`
!macroend

; Calls EXPORT as CHKPK2_CallWithRecordAt does, in memory of its own freed again, with an empty
; PK2RESTART whose record is not kept (the dialog's closing of CheckPakrel2Loaded). Uses $1.
!macro CHKPK2_CallWithRecord EXPORT
  StrCpy $9 "error"
  System::Alloc ${CHKPK2_RESTART_MEMORY}
  Pop $1
  ${If} $1 P<> 0
    !insertmacro CHKPK2_CallWithRecordAt ${EXPORT} "${CHKPK2_DLL}"
    System::Free $1
  ${EndIf}
!macroend

; Sets $1 to the include's memory for the record, made (zeroed) at its first use; 0 when there is
; no memory for it.
!macro CHKPK2_RecordMemory
  ${If} $CHKPK2_RecordMemory == ""
    System::Alloc ${CHKPK2_RESTART_MEMORY}
    Pop $1
    ${If} $1 P<> 0
      StrCpy $CHKPK2_RecordMemory $1
    ${EndIf}
  ${Else}
    StrCpy $1 $CHKPK2_RecordMemory
  ${EndIf}
!macroend

; Sets $R0 to the record the include keeps (the latest closing's that holds one), as far as an
; NSIS string holds it; empty for none. The PK2LANG value slot, read by the library before, is
; the scratch. Uses $3 to $5.
!macro CHKPK2_ShowRecord
  StrCpy $R0 ""
  ${If} $CHKPK2_RecordMemory != ""
    StrCpy $5 $CHKPK2_RecordMemory
    ${Do}
      IntPtrOp $3 $5 + ${CHKPK2_RECORD_OFFSET}
      IntPtrOp $4 $3 + ${CHKPK2_RESTART_BYTES}
      ; At most NSIS_MAX_STRLEN - 1 bytes and a terminator, which the read then does not pass.
      System::Call "kernel32::lstrcpynA(p r4, p r3, i ${NSIS_MAX_STRLEN})"
      System::Call "*$4(&m${NSIS_MAX_STRLEN} .R0)"
      IntPtrOp $4 $5 + ${CHKPK2_LINK_OFFSET}
      System::Call "*$4(p .r5)"
      ${IfThen} $R0 != "" ${|} ${ExitDo} ${|}
    ${LoopUntil} $5 P= 0
  ${EndIf}
!macroend

!macro CHKPK2_ClosePakrel2_
  System::Store "s"
  Pop $R1 ; the mode
  StrCpy $CHKPK2_Error ""
  StrCpy $2 ""
  StrLen $5 $R1
  ${If} ${Silent}
  ${AndIf} $R1 == "ask"
    ; No one is there to answer the dialog: the check that asks nobody, and nothing closed.
    StrCpy $9 "error"
    System::Call `"$CHKPK2_RecordDll"::IsPakrel2Running(p 0) i .r9 ?u`
    StrCpy $8 "IsPakrel2Running"
    StrCpy $2 ", a silent install: nobody asked, nothing closed"
  ${ElseIf} $5 >= ${CHKPK2_MODE_BYTES}
    StrCpy $9 2 ; no mode the library knows
  ${Else}
    StrCpy $9 "error"
    StrCpy $8 "ClosePakrel2"
    !insertmacro CHKPK2_RecordMemory
    ${If} $1 P<> 0
      IntPtrOp $3 $1 + ${CHKPK2_RECORD_OFFSET}
      System::Call "*$3(&i1 .r5)"
      ${If} $5 <> 0
        ; A record still waits here: this closing gets memory of its own, linked to it.
        System::Alloc ${CHKPK2_RESTART_MEMORY}
        Pop $3
        ${If} $3 P<> 0
          IntPtrOp $4 $3 + ${CHKPK2_LINK_OFFSET}
          System::Call "*$4(p r1)"
          StrCpy $CHKPK2_RecordMemory $3
        ${EndIf}
        StrCpy $1 $3
      ${EndIf}
    ${EndIf}
    ${If} $1 P<> 0
      ; The library writes the record into the memory's PK2RESTART slot, the whole width.
      !insertmacro CHKPK2_CallWithRecordAt ClosePakrel2 "$CHKPK2_RecordDll"
    ${EndIf}
  ${EndIf}
  ${If} $9 == "error"
    ${If} $8 == "ClosePakrel2"
    ${AndIf} $1 P= 0
      StrCpy $CHKPK2_Error "out of memory"
    ${Else}
      !insertmacro CHKPK2_WhyNotCalledAt $8 "$CHKPK2_RecordDll"
    ${EndIf}
    !insertmacro CHKPK2_Detail "closing Pakrel2 ($R1): error, $CHKPK2_Error"
  ${ElseIf} $9 = 0
    !insertmacro CHKPK2_Detail "closing Pakrel2 ($R1$2): no copy is left running"
  ${ElseIf} $9 = 1
    !insertmacro CHKPK2_Detail "closing Pakrel2 ($R1$2): a copy is left running"
  ${Else}
    !insertmacro CHKPK2_Detail "closing Pakrel2: no mode '$R1'"
  ${EndIf}
  !insertmacro CHKPK2_ShowRecord
  Push $R0
  Push $9
  System::Store "l"
  !insertmacro CHKPK2_ResultToErrors
!macroend

!macro CHKPK2_ClosePakrel2Call HOW RESULT
  !insertmacro CHKPK2_RequireX86
  !insertmacro CHKPK2_DeclareRestart
  !insertmacro CHKPK2_DeclareError
  !insertmacro CHKPK2_AtExit
  StrCpy $CHKPK2_RecordDll "${CHKPK2_DLL}"
  Push `${HOW}`
  ${CallArtificialFunction} CHKPK2_ClosePakrel2_
  Pop ${RESULT}
  Pop $CHKPK2_Restart
!macroend
!define CHKPK2_ClosePakrel2 `!insertmacro CHKPK2_ClosePakrel2Call`

; Starts again the copies the include's record names, or, when it keeps none, those of the record
; the script put in $CHKPK2_Restart. When the update waits for a reboot to replace files in use
; (NSIS's reboot flag, set by a file replaced at the reboot) and the install has not failed
; (WHEN "now" for an install that failed: the old files stay), nothing is started from the files
; the reboot replaces: the library puts the copies in the person's RunOnce, to start at their
; next logon. The record is used up by the call; it is kept only when the DLL could not be
; called. Leaves the result on the stack, $CHKPK2_Restart below it.
!macro CHKPK2_RestartPakrel2_ WHEN
  System::Store "s"
  Pop $R0 ; the record the script holds
  StrCpy $CHKPK2_Error ""
  StrCpy $9 "error"
  StrCpy $R1 ""
  !if "${WHEN}" != "now"
    ${If} ${RebootFlag}
      StrCpy $R1 "reboot"
    ${EndIf}
  !endif
  !insertmacro CHKPK2_RecordMemory
  ${If} $1 P<> 0
    ; Each record kept, the latest first: the result is 0 when each restart gave 0, "error"
    ; when one could not be called.
    StrCpy $R3 $1 ; the memory of one closing
    StrCpy $R4 0
    ${Do}
      StrCpy $1 $R3
      IntPtrOp $3 $1 + ${CHKPK2_RECORD_OFFSET}
      System::Call "*$3(&i1 .r5)"
      ${If} $1 == $CHKPK2_RecordMemory
        IntPtrOp $4 $1 + ${CHKPK2_LINK_OFFSET}
        System::Call "*$4(p .r4)"
        ${If} $5 = 0
        ${AndIf} $4 P= 0
          ; No record kept at all: the script's own, as it holds it.
          System::Call "kernel32::lstrcpynA(p r3, m R0, i ${CHKPK2_RESTART_BYTES})"
          StrCpy $5 1
        ${EndIf}
      ${EndIf}
      ${If} $5 <> 0
        !insertmacro CHKPK2_CallWithRecordAt RestartPakrel2 "$CHKPK2_RecordDll"
        ${If} $9 == "error"
          StrCpy $R4 "error"
        ${ElseIf} $9 <> 0
        ${AndIf} $R4 != "error"
          StrCpy $R4 1
        ${EndIf}
      ${EndIf}
      IntPtrOp $4 $R3 + ${CHKPK2_LINK_OFFSET}
      System::Call "*$4(p .R3)"
    ${LoopUntil} $R3 P= 0
    StrCpy $9 $R4
    StrCpy $1 $CHKPK2_RecordMemory
    ${If} $9 != "error"
      ; Every record is used up.
      IntPtrOp $4 $1 + ${CHKPK2_LINK_OFFSET}
      System::Call "*$4(p 0)"
    ${EndIf}
  ${EndIf}
  ${If} $9 == "error"
    ${If} $1 P= 0
      StrCpy $CHKPK2_Error "out of memory"
    ${Else}
      !insertmacro CHKPK2_WhyNotCalledAt RestartPakrel2 "$CHKPK2_RecordDll"
    ${EndIf}
    !insertmacro CHKPK2_Detail "starting Pakrel2 again: error, $CHKPK2_Error"
  ${ElseIf} $R1 == "reboot"
    ${If} $9 = 0
      !insertmacro CHKPK2_Detail "starting Pakrel2 again: the update waits for a reboot; every copy closed starts again at the person's next logon, from the new files"
    ${Else}
      !insertmacro CHKPK2_Detail "starting Pakrel2 again: the update waits for a reboot; a copy closed could not be set to start again after it (only this installation's own Pakrel2, as the person who ran it, from a record this installer's closing wrote): start Pakrel2 yourself after the reboot"
    ${EndIf}
  ${ElseIf} $9 = 0
    !insertmacro CHKPK2_Detail "starting Pakrel2 again: every copy closed started again"
  ${Else}
    !insertmacro CHKPK2_Detail "starting Pakrel2 again: a copy closed could not be started again (only this installation's own Pakrel2 starts again, as the person who ran it, from a record this installer's closing wrote; a copy that ran with administrator rights never does: start Pakrel2 yourself)"
  ${EndIf}
  ${If} $9 == "error"
    ; Nothing was called: the record stays, the include's or the script's own.
    StrCpy $R2 $R0
    !insertmacro CHKPK2_ShowRecord
    ${IfThen} $R0 == "" ${|} StrCpy $R0 $R2 ${|}
  ${Else}
    StrCpy $R0 ""
  ${EndIf}
  Push $R0
  Push $9
  System::Store "l"
  !insertmacro CHKPK2_ResultToErrors
!macroend
!macro CHKPK2_RestartPakrel2Later_
  !insertmacro CHKPK2_RestartPakrel2_ later
!macroend
!macro CHKPK2_RestartPakrel2Now_
  !insertmacro CHKPK2_RestartPakrel2_ now
!macroend

!macro CHKPK2_RestartPakrel2Call RESULT
  !insertmacro CHKPK2_RequireX86
  !insertmacro CHKPK2_DeclareRestart
  !insertmacro CHKPK2_DeclareError
  StrCpy $CHKPK2_RecordDll "${CHKPK2_DLL}"
  Push $CHKPK2_Restart
  ${CallArtificialFunction} CHKPK2_RestartPakrel2Later_
  Pop ${RESULT}
  Pop $CHKPK2_Restart
!macroend
!define CHKPK2_RestartPakrel2 `!insertmacro CHKPK2_RestartPakrel2Call`

; ---- Every way out of the installer brings the copies back

; What the installer's end does with copies closed and not yet started again. The install failed
; (a section's Abort, a file in use and the person chose Abort; NSIS calls .onInstFailed, in an
; interactive install once the person leaves the last page): they start again at once, from the
; files as they are. The installer's window is gone (after a cancel, a Quit, a failure or the
; end): they start again, after the reboot when the update waits for one. Nothing happens when
; no record waits: each copy starts again once, whoever calls first.
;
; The include's own .onInstFailed and .onGUIEnd (below) only jump into the include's code that
; the first closing lays down, inline where it is, and whose addresses it keeps: the include
; itself writes no code where it is included, so that a Unicode or Target line may still follow
; it, and an installer that closes nothing carries none of it.
!macro CHKPK2_RestartIfWaiting HOW
  ${If} $CHKPK2_RecordMemory != ""
    Push $0
    Push $1
    ; A record waits here, or in the memory of an earlier closing linked to it.
    IntPtrOp $0 $CHKPK2_RecordMemory + ${CHKPK2_RECORD_OFFSET}
    System::Call "*$0(&i1 .r0)"
    IntPtrOp $1 $CHKPK2_RecordMemory + ${CHKPK2_LINK_OFFSET}
    System::Call "*$1(p .r1)"
    ${If} $0 <> 0
    ${OrIf} $1 P<> 0
      Push $CHKPK2_Restart
      ${CallArtificialFunction} CHKPK2_RestartPakrel2${HOW}_
      Pop $0
      Pop $CHKPK2_Restart
    ${EndIf}
    Pop $1
    Pop $0
  ${EndIf}
!macroend

; Lays down, once and jumped over, the code the installer's end calls, and keeps its addresses.
; The uninstaller's closing has none: its end starts nothing again.
!macro CHKPK2_AtExit
  !ifndef __UNINSTALL__
    !insertmacro CHKPK2_DeclareAtExit
    !ifndef CHKPK2_AT_EXIT_LAID
      !define CHKPK2_AT_EXIT_LAID
      Goto chkpk2_at_exit_laid
      .chkpk2_at_failure:
        !insertmacro CHKPK2_RestartIfWaiting Now
        Return
      .chkpk2_at_gui_end:
        !insertmacro CHKPK2_RestartIfWaiting Later
        Return
      chkpk2_at_exit_laid:
    !endif
    GetLabelAddress $CHKPK2_AtFailure .chkpk2_at_failure
    GetLabelAddress $CHKPK2_AtGUIEnd .chkpk2_at_gui_end
  !endif
!macroend

; For an installer that defines .onInstFailed and .onGUIEnd itself with CHKPK2_CALLBACKS 0: the
; include's part of each, to be inserted in it.
!macro CHKPK2_OnInstFailed
  !insertmacro CHKPK2_DeclareAtExit
  StrCmp $CHKPK2_AtFailure "" +2
    Call $CHKPK2_AtFailure
!macroend
!macro CHKPK2_OnGUIEnd
  !insertmacro CHKPK2_DeclareAtExit
  StrCmp $CHKPK2_AtGUIEnd "" +2
    Call $CHKPK2_AtGUIEnd
!macroend

; 1: the include defines the installer's .onInstFailed and .onGUIEnd, each of which calls
; afterwards the installer's own function that CHKPK2_ONINSTFAILED or CHKPK2_ONGUIEND names, when
; defined; 0: it defines neither. MUI2 defines neither of them (its cancel is .onUserAbort, which
; may still keep the installer going: the copies come back once the window is gone).
!ifndef CHKPK2_CALLBACKS
  !define CHKPK2_CALLBACKS 1
!endif
!if "${CHKPK2_CALLBACKS}" != "0"
  !if "${CHKPK2_CALLBACKS}" != "1"
    !error "CHKPK2.nsh: CHKPK2_CALLBACKS is ${CHKPK2_CALLBACKS}; it is 1 (the include defines .onInstFailed and .onGUIEnd) or 0 (neither)."
  !endif
!endif
!if "${CHKPK2_CALLBACKS}" == "1"
  Function .onInstFailed
    !insertmacro CHKPK2_OnInstFailed
    !ifdef CHKPK2_ONINSTFAILED
      Call ${CHKPK2_ONINSTFAILED}
    !endif
  FunctionEnd
  Function .onGUIEnd
    !insertmacro CHKPK2_OnGUIEnd
    !ifdef CHKPK2_ONGUIEND
      Call ${CHKPK2_ONGUIEND}
    !endif
  FunctionEnd
!endif

; ---- Which copies run where

; The list's room: an NSIS string's, so that the library cuts a longer list between whole lines
; and what it writes always fits.
!define CHKPK2_COPIES_BYTES ${NSIS_MAX_STRLEN}
; The memory: the block, one name slot, one value slot, Param (the variable's name).
!define /math CHKPK2_COPIES_MEMORY ${CHKPK2_PARAMS_BYTES} + ${CHKPK2_NAME_WIDTH}
!define /redef /math CHKPK2_COPIES_MEMORY ${CHKPK2_COPIES_MEMORY} + ${CHKPK2_COPIES_BYTES}
!define /redef /math CHKPK2_COPIES_MEMORY ${CHKPK2_COPIES_MEMORY} + ${CHKPK2_MODE_BYTES}

!macro CHKPK2_ListPakrel2Copies_
  System::Store "s"
  StrCpy $0 "error"
  StrCpy $R0 ""
  StrCpy $CHKPK2_Error ""
  System::Alloc ${CHKPK2_COPIES_MEMORY}
  Pop $1
  ${If} $1 P<> 0
    IntPtrOp $2 $1 + ${CHKPK2_PARAMS_BYTES} ; the name slot
    IntPtrOp $3 $2 + ${CHKPK2_NAME_WIDTH} ; the value slot
    IntPtrOp $4 $3 + ${CHKPK2_COPIES_BYTES} ; Param
    ; Each copy is bounded by its slot's width; the memory comes zeroed.
    System::Call "kernel32::lstrcpynA(p r2, m '%PK2COPIES%', i ${CHKPK2_NAME_WIDTH})"
    System::Call "kernel32::lstrcpynA(p r4, m 'PK2COPIES', i ${CHKPK2_MODE_BYTES})"
    ; Writes the block's 44 bytes.
    System::Call "*$1(&v8, i 1, i ${CHKPK2_NAME_WIDTH}, i ${CHKPK2_COPIES_BYTES}, i 1, p r2, p r3, &v8, p r4)"
    System::Call `"${CHKPK2_DLL}"::ListPakrel2Copies(p r1) i .r0 ?u`
    ${If} $0 != "error"
      ; The library terminates the list within its slot, which this read does not pass.
      System::Call "*$3(&m${CHKPK2_COPIES_BYTES} .R0)"
    ${EndIf}
    System::Free $1
  ${EndIf}
  ; The list is never "error" itself: a line always holds tabs.
  ${If} $0 == "error"
    StrCpy $R0 "error"
    !insertmacro CHKPK2_WhyNotCalled ListPakrel2Copies
    !insertmacro CHKPK2_Detail "Pakrel2 copies: error, $CHKPK2_Error"
  ${Else}
    !insertmacro CHKPK2_Detail "Pakrel2 copies: $0"
  ${EndIf}
  Push $R0
  System::Store "l"
  !insertmacro CHKPK2_ResultToErrors
!macroend

!macro CHKPK2_ListPakrel2CopiesCall LIST
  !insertmacro CHKPK2_RequireX86
  !insertmacro CHKPK2_DeclareError
  ${CallArtificialFunction} CHKPK2_ListPakrel2Copies_
  Pop ${LIST}
!macroend
!define CHKPK2_ListPakrel2Copies `!insertmacro CHKPK2_ListPakrel2CopiesCall`

!endif
