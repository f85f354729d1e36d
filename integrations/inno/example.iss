; An example installer for a Pakrel2 add-on that uses chkpk2.exe (Inno Setup 6). It finds the
; registered Pakrel2 folder and its users for this Windows account, refuses to go on while a
; user has mail in an out-basket, offers the users to choose from, and, once the person chooses
; Install, closes the running copies of Pakrel2 (the library's dialog asks first, owned by the
; wizard) before it replaces the add-on's file in the Pakrel2 folder. The copies it closed are
; started again, as they ran, when Setup ends, whichever way it ends (installed, stopped,
; cancelled, failed): after the wizard's last page, never over it; when the add-on's file is in
; use and Windows replaces it only at the next restart, the copies start after that restart,
; when the person logs on, never from the old file. Run /VERYSILENT it installs for the first user and stops while a copy of
; Pakrel2 runs, since no one is there to be asked; /VERYSILENT /CLOSEPAKREL2 closes the copies
; without asking anyone (a copy that asks, has a box open, does not answer or stays open is
; left, and Setup stops) and starts them again afterwards.
;
; Built with /DCHECK_ONLY it is a plain install that brings nothing back: it only asks the
; person to close Pakrel2 (chkpk2 running --ask), and stops while a copy is left running.
;
; Its exit codes are Inno Setup's own: 0 installed; 1 a check in InitializeSetup stopped it
; (Pakrel2 not installed, no user for this account, mail in an out-basket, the checks cannot
; run); 2 the person cancelled before the install began; 7 Pakrel2 is still running (or the
; running-copy check cannot run), from PrepareToInstall. With /LOG=FILE each stop leaves a line
; "Pakrel2 add-on: ..." there saying why; with /SUPPRESSMSGBOXES the boxes that tell it are
; answered for the person.
;
; It builds where it lies in the package, with chkpk2.exe one folder up:
;   cd inno
;   iscc example.iss
; iscc /DCHKPK2_EXE=path\chkpk2.exe example.iss takes the program from elsewhere.

#ifndef CHKPK2_EXE
  #define CHKPK2_EXE "..\chkpk2.exe"
#endif

[Setup]
AppName=Pakrel2 Add-on
AppVersion=1.0
; The Pakrel2 folder the checks found: the add-on goes into it.
DefaultDirName={code:Pakrel2Folder}
DisableDirPage=yes
DisableProgramGroupPage=yes
DisableReadyPage=yes
UsePreviousAppDir=no
; The wizard speaks the user's language without asking first.
ShowLanguageDialog=no
Uninstallable=no
PrivilegesRequired=lowest
OutputDir=.
OutputBaseFilename=Pakrel2AddonSetup

[Languages]
Name: "en"; MessagesFile: "compiler:Default.isl"
Name: "de"; MessagesFile: "compiler:Languages\German.isl"
Name: "ja"; MessagesFile: "compiler:Languages\Japanese.isl"

[CustomMessages]
; The language id the running-copy dialog is to speak: the wizard's own.
en.Pakrel2LanguageId=1033
de.Pakrel2LanguageId=1031
ja.Pakrel2LanguageId=1041
en.Pakrel2UserCaption=Pakrel2 user
de.Pakrel2UserCaption=Pakrel2-Benutzer
ja.Pakrel2UserCaption=Pakrel2 ユーザー
en.Pakrel2UserDescription=Install the add-on for which Pakrel2 user?
de.Pakrel2UserDescription=Für welchen Pakrel2-Benutzer soll das Add-on installiert werden?
ja.Pakrel2UserDescription=どの Pakrel2 ユーザーにアドオンをインストールしますか?
; What the example tells the person, and its log, in the wizard's language.
en.Pakrel2CannotCheck=The Pakrel2 checks cannot run on this computer.
de.Pakrel2CannotCheck=Die Pakrel2-Prüfungen können auf diesem Computer nicht ausgeführt werden.
ja.Pakrel2CannotCheck=このコンピューターでは Pakrel2 の確認を実行できません。
en.Pakrel2NotInstalled=Pakrel2 is not installed on this computer.
de.Pakrel2NotInstalled=Pakrel2 ist auf diesem Computer nicht installiert.
ja.Pakrel2NotInstalled=このコンピューターには Pakrel2 がインストールされていません。
en.Pakrel2NoUser=Pakrel2 in %1 has no user for your Windows account.
de.Pakrel2NoUser=Pakrel2 in %1 hat keinen Benutzer für Ihr Windows-Konto.
ja.Pakrel2NoUser=%1 の Pakrel2 には、お使いの Windows アカウントのユーザーがいません。
en.Pakrel2MailWaiting=A Pakrel2 user still has mail in the out-basket. Send it from Pakrel2 first, then run Setup again.
de.Pakrel2MailWaiting=Ein Pakrel2-Benutzer hat noch Post im Postausgang. Senden Sie sie zuerst aus Pakrel2 und starten Sie Setup dann erneut.
ja.Pakrel2MailWaiting=Pakrel2 の送信トレイにまだ送信されていないメールがあります。先に Pakrel2 から送信してから、セットアップをもう一度実行してください。
en.Pakrel2StillRunning=Pakrel2 is still running. Close it, then run Setup again.
de.Pakrel2StillRunning=Pakrel2 wird noch ausgeführt. Beenden Sie Pakrel2 und starten Sie Setup dann erneut.
ja.Pakrel2StillRunning=Pakrel2 がまだ実行中です。Pakrel2 を終了してから、セットアップをもう一度実行してください。
en.Pakrel2NotBack=Pakrel2 could not be started again; start it yourself.
de.Pakrel2NotBack=Pakrel2 konnte nicht wieder gestartet werden. Bitte starten Sie es selbst.
ja.Pakrel2NotBack=Pakrel2 を再び起動できませんでした。手動で起動してください。
en.Pakrel2AfterReboot=Pakrel2 starts again after Windows restarts, when you log on.
de.Pakrel2AfterReboot=Pakrel2 wird nach dem Neustart von Windows wieder gestartet, sobald Sie sich anmelden.
ja.Pakrel2AfterReboot=Pakrel2 は Windows の再起動後、サインインしたときに再び起動します。
en.Pakrel2NotAfterReboot=Pakrel2 could not be set to start after Windows restarts; start it yourself then.
de.Pakrel2NotAfterReboot=Pakrel2 kann nach dem Neustart von Windows nicht von selbst starten. Bitte starten Sie es dann selbst.
ja.Pakrel2NotAfterReboot=Windows の再起動後に Pakrel2 が自動で起動するように設定できませんでした。再起動後に手動で起動してください。

[Files]
Source: "{#CHKPK2_EXE}"; Flags: dontcopy
; The add-on's file in the Pakrel2 folder, which a running Pakrel2 holds: replaced once every
; copy is closed, or, while another program still holds it, by Windows at the next restart.
Source: "PK2ADDON.INI"; DestDir: "{app}"; Flags: ignoreversion restartreplace

[INI]
Filename: "{app}\Users\{code:Pakrel2User}\ADDON.INI"; Section: "Addon"; Key: "Enabled"; String: "1"

[Code]
var
  Chkpk2: String;       // chkpk2.exe, in Setup's temporary folder
  Folder: String;       // the Pakrel2 folder searched
  Users: TStringList;   // its users for this Windows account, in the library's order
  UserPage: TInputOptionWizardPage;
  RecordFile: String;   // the record of the copies closed, until they are started again
  AfterReboot: Boolean; // the add-on's file is replaced only at the next restart
  OutputLines: Integer; // lines read from chkpk2 users

// Tells the person why (a box that /SUPPRESSMSGBOXES answers) and logs it.
procedure Tell(const Why: String);
begin
  Log('Pakrel2 add-on: ' + Why);
  SuppressibleMsgBox(Why, mbCriticalError, MB_OK, IDOK);
end;

// Each line chkpk2 users prints: the folder searched, then a user a line.
procedure ReadUsersLine(const S: String; const Error, FirstLine: Boolean);
begin
  if Error then
    Exit;
  if OutputLines = 0 then
    Folder := S
  else if S <> '' then
    Users.Add(S);
  OutputLines := OutputLines + 1;
end;

function InitializeSetup(): Boolean;
var
  ResultCode: Integer;
begin
  Result := False;
  ExtractTemporaryFile('chkpk2.exe');
  Chkpk2 := ExpandConstant('{tmp}\chkpk2.exe');
  Users := TStringList.Create;
  // "0": the registered folder. --utf8: ExecAndLogOutput reads the output as UTF-8, and the
  // names reach it right whatever the console's code page.
  if not ExecAndLogOutput(Chkpk2, 'users 0 --utf8', '', SW_HIDE, ewWaitUntilTerminated, ResultCode, @ReadUsersLine) then
    Tell(CustomMessage('Pakrel2CannotCheck'))
  else if (ResultCode = 3) and (Folder = '') then
    Tell(CustomMessage('Pakrel2NotInstalled'))
  else if ResultCode <> 0 then
    Tell(CustomMessage('Pakrel2CannotCheck'))
  else if Users.Count = 0 then
    Tell(FmtMessage(CustomMessage('Pakrel2NoUser'), [Folder]))
  // Exit 1: a user has mail waiting; 3: the folder could not be searched.
  else if not Exec(Chkpk2, 'outbaskets "' + Folder + '"', '', SW_HIDE, ewWaitUntilTerminated, ResultCode) or (ResultCode = 3) then
    Tell(CustomMessage('Pakrel2CannotCheck'))
  else if ResultCode <> 0 then
    Tell(CustomMessage('Pakrel2MailWaiting'))
  else
    Result := True;
end;

procedure InitializeWizard();
var
  I: Integer;
begin
  UserPage := CreateInputOptionPage(wpWelcome, CustomMessage('Pakrel2UserCaption'),
    CustomMessage('Pakrel2UserDescription'), '', True, False);
  for I := 0 to Users.Count - 1 do
    UserPage.Add(Users[I]);
  UserPage.SelectedValueIndex := 0;
end;

function Pakrel2Folder(Param: String): String;
begin
  Result := Folder;
end;

// The user chosen; the first in a silent install, which skips the page.
function Pakrel2User(Param: String): String;
begin
  Result := Users[UserPage.SelectedValueIndex];
end;

// Starts again the copies the record holds, and forgets the record: at once, or, when the
// add-on's file waits for the next restart, after that restart, when the person logs on (never
// from the old file). The restart's own line for each copy it does not start, with why (one that
// ran with administrator rights is never started again: the person is to start it), goes to
// Setup's log, and a copy not started is told in a box.
procedure RestartClosedCopies();
var
  ResultCode: Integer;
  Params: String;
  Why: String;
begin
  if (RecordFile = '') or not FileExists(RecordFile) then
    Exit;
  Params := 'restart "' + RecordFile + '"';
  if AfterReboot then
    Params := Params + ' --after-reboot';
  if not ExecAndLogOutput(Chkpk2, Params, '', SW_HIDE, ewWaitUntilTerminated, ResultCode, nil) or (ResultCode <> 0) then begin
    // The person is told: Pakrel2 is not as they left it.
    if AfterReboot then
      Why := CustomMessage('Pakrel2NotAfterReboot')
    else
      Why := CustomMessage('Pakrel2NotBack');
    Log('Pakrel2 add-on: ' + Why);
    SuppressibleMsgBox(Why, mbInformation, MB_OK, IDOK);
  end else if AfterReboot then
    Log('Pakrel2 add-on: ' + CustomMessage('Pakrel2AfterReboot'));
  DeleteFile(RecordFile);
end;

// /CLOSEPAKREL2 is on the command line.
function ClosePakrel2Given(): Boolean;
var
  I: Integer;
begin
  Result := False;
  for I := 1 to ParamCount do
    if CompareText(ParamStr(I), '/CLOSEPAKREL2') = 0 then
      Result := True;
end;

// The wizard is up here, and shown (or, silent, there to be hidden): the running-copy dialog
// belongs to it. Not in InitializeSetup, where the wizard does not exist yet.
function PrepareToInstall(var NeedsRestart: Boolean): String;
var
  ResultCode: Integer;
  Params: String;
begin
  Result := '';
#ifdef CHECK_ONLY
  // The person is asked to close every copy; silent, nobody is there to ask.
  if WizardSilent() then
    Params := 'running'
  else
    Params := 'running --ask --owner ' + IntToStr(WizardForm.Handle) + ' --lang ' + CustomMessage('Pakrel2LanguageId');
#else
  // A record made new for each closing, in Setup's own temporary folder.
  RecordFile := ExpandConstant('{tmp}\pk2restart.txt');
  DeleteFile(RecordFile);
  if not WizardSilent() then
    Params := 'close --owner ' + IntToStr(WizardForm.Handle) + ' --lang ' + CustomMessage('Pakrel2LanguageId') +
      ' --remember "' + RecordFile + '"'
  else if ClosePakrel2Given() then
    Params := 'close --quiet --remember "' + RecordFile + '"'
  else
    Params := 'running';
#endif
  if not Exec(Chkpk2, Params, '', SW_HIDE, ewWaitUntilTerminated, ResultCode) or (ResultCode > 1) then
    Result := CustomMessage('Pakrel2CannotCheck')
  else if ResultCode = 1 then
    Result := CustomMessage('Pakrel2StillRunning');
  if Result <> '' then begin
    Log('Pakrel2 add-on: ' + Result);
    // The update does not go on: what was closed comes back at once.
    RestartClosedCopies();
  end;
end;

// The files are in: the add-on's file that is not the new one yet was in use, and Windows puts
// the new one in place at the next restart.
procedure CurStepChanged(CurStep: TSetupStep);
begin
  if CurStep = ssPostInstall then
    AfterReboot := GetIniString('Addon', 'Version', '', ExpandConstant('{app}\PK2ADDON.INI')) <> '{#SetupSetting("AppVersion")}';
end;

// Setup ends, whichever way: after the wizard's last page, or silent, after the files; also
// when the install failed or was cancelled after the closing. The copies closed come back now,
// and never over the wizard, or after the restart the new files wait for.
procedure DeinitializeSetup();
begin
  RestartClosedCopies();
end;
