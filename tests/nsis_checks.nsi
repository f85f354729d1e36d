; The installer that nsis_test.sh builds and runs: each macro of CHKPK2.nsh against the sample
; installations under ROOT, every answer written to a file of its own in RESULTS (no line end
; added), so that the test reads exactly what the installer's variables held.
;   makensis -DCHARSET=true|false -DROOT=... -DRESULTS=... -DDLL_FILE=... -DOUTFILE=... \
;            -X"!addincludedir <integrations/nsis>" nsis_checks.nsi
Unicode ${CHARSET}
SilentInstall silent
RequestExecutionLevel user
Name "CHKPK2 checks"
OutFile "${OUTFILE}"

; The macros call the DLL named by this variable, so that one run can also take it away.
Var DllPath
!define CHKPK2_DLL "$DllPath"
!include "CHKPK2.nsh"

!define APP_PATHS "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Pakrel232.exe"

Var Out
Var Registers
Var OldPath
Var Flag

; Writes VALUE to the file NAME in RESULTS.
!macro Put NAME VALUE
  FileOpen $Out "${RESULTS}\${NAME}" w
  FileWrite $Out `${VALUE}`
  FileClose $Out
!macroend

; Writes "set" or "clear" for the error flag as the last macro left it.
!macro PutErrors NAME
  StrCpy $Flag clear
  IfErrors 0 +2
    StrCpy $Flag set
  !insertmacro Put ${NAME} $Flag
!macroend

!macro UserList CASE PK2DIR
  ${CHKPK2_LoadUserList} `${PK2DIR}` $0 $1 $2
  !insertmacro PutErrors errors.${CASE}
  !insertmacro Put list.${CASE} $0
  !insertmacro Put first.${CASE} $1
  !insertmacro Put folder.${CASE} $2
!macroend

!macro Registers
  StrCpy $Registers "$3|$4|$5|$6|$7|$8|$9|$R0|$R1|$R2|$R3|$R4|$R5|$R6|$R7|$R8|$R9"
!macroend

Section
  InitPluginsDir
  File "/oname=$PLUGINSDIR\CHKPK2.dll" "${DLL_FILE}"
  StrCpy $DllPath "$PLUGINSDIR\CHKPK2.dll"
  ; Every register but the outputs is given a value of its own, looked at again at the end.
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

  SetErrors
  ${CHKPK2_CheckOutBaskets} "${ROOT}\Clean" $0
  !insertmacro PutErrors errors.baskets.clean
  !insertmacro Put baskets.clean $0
  ${CHKPK2_CheckOutBaskets} "${ROOT}\Mail\" $0
  !insertmacro Put baskets.mail $0

  SetErrors
  !insertmacro UserList clean "${ROOT}\Clean"
  !insertmacro UserList many "${ROOT}\Many"
  !insertmacro UserList nowhere "${ROOT}\Nowhere"

  ; The registration names the clean installation, with a trailing backslash; what was there
  ; before comes back afterwards.
  ClearErrors
  ReadRegStr $OldPath HKLM "${APP_PATHS}" "Path"
  IfErrors 0 +2
    StrCpy $OldPath "<none>"
  WriteRegStr HKLM "${APP_PATHS}" "Path" "${ROOT}\Clean\"
  !insertmacro UserList registered "0"
  StrCmp $OldPath "<none>" 0 +3
    DeleteRegValue HKLM "${APP_PATHS}" "Path"
    Goto +2
    WriteRegStr HKLM "${APP_PATHS}" "Path" $OldPath

  SetErrors
  ${CHKPK2_CheckPakrel2Loaded} $0
  !insertmacro PutErrors errors.running
  !insertmacro Put running $0

  !insertmacro Registers
  !insertmacro Put registers.after $Registers

  ; Without the DLL every macro answers "error" and sets the error flag.
  StrCpy $DllPath "$PLUGINSDIR\missing.dll"
  ${CHKPK2_CheckOutBaskets} "${ROOT}\Mail" $0
  !insertmacro PutErrors errors.missing.baskets
  !insertmacro Put missing.baskets $0
  !insertmacro UserList missing "${ROOT}\Clean"
  ${CHKPK2_CheckPakrel2Loaded} $0
  !insertmacro PutErrors errors.missing.running
  !insertmacro Put missing.running $0

  !insertmacro Put done yes
SectionEnd
