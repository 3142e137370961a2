{ The unit over the built library with the component double beside it and the loopback test
  gateway (tests/run-tests.sh starts it). Built twice, statically linked and with
  -dBRISOLT_DYNAMIC; one library per process, so every case uses customer IDs of its own. Built
  for 32-bit Windows with -dBRISOLT_TESTS_WITHOUT_GATEWAY, it runs under Wine against
  BrisoltLib.dll and the double, without the gateway's cases.

    BrisoltTests <library file> <component double file> <round-trip table> }
program BrisoltTests;

{$MODE DELPHI}
{$H+}
{$CODEPAGE UTF8}

uses
  {$IFDEF UNIX}cthreads,{$ENDIF}
  SysUtils, Classes, dynlibs,
  {$IFNDEF BRISOLT_TESTS_WITHOUT_GATEWAY}fphttpclient, base64, fpjson, jsonparser,{$ENDIF}
  BrisoltLib;

const
  GatewayPort = 28443;
  ControlUrl = 'http://127.0.0.1:28440';

var
  Failures: Integer = 0;
  Cases: Integer = 0;
  Double: TLibHandle;
  SetReply: function(entry, utf8: PAnsiChar): Integer; cdecl;
  SetDelayMs: function(entry: PAnsiChar; ms: Cardinal): Integer; cdecl;
  CallCount: function: Integer; cdecl;
  CallCountOf: function(entry: PAnsiChar): Integer; cdecl;
  CallEntry: function(call: Integer): PAnsiChar; cdecl;
  StringArgUtf8: function(call, arg: Integer): PAnsiChar; cdecl;
  LockedInsideMax: function: Integer; cdecl;
  ResetDouble: procedure; cdecl;

procedure Expect(Condition: Boolean; const What: UnicodeString);
begin
  Inc(Cases);
  if Condition then
    Exit;
  Inc(Failures);
  WriteLn('FAIL  ', UTF8Encode(What));
end;

procedure ExpectText(const Actual, Expected, What: UnicodeString);
begin
  Expect(Actual = Expected, What + ': "' + Actual + '", expected "' + Expected + '"');
end;

{ --- the double and the gateway ----------------------------------------------------------------- }

procedure LoadDouble(const Path: string);
  function Find(const Name: string): Pointer;
  begin
    Result := GetProcedureAddress(Double, Name);
    if Result = nil then
      raise Exception.Create('not the component double: ' + Path);
  end;
begin
  Double := LoadLibrary(Path);
  if Double = NilHandle then
    raise Exception.Create('cannot load ' + Path);
  @SetReply := Find('TessaronDouble_SetReply');
  @SetDelayMs := Find('TessaronDouble_SetDelayMs');
  @CallCount := Find('TessaronDouble_CallCount');
  @CallCountOf := Find('TessaronDouble_CallCountOf');
  @CallEntry := Find('TessaronDouble_CallEntry');
  @StringArgUtf8 := Find('TessaronDouble_StringArgUtf8');
  @LockedInsideMax := Find('TessaronDouble_LockedInsideMax');
  @ResetDouble := Find('TessaronDouble_Reset');
end;

procedure Reply(const Entry: AnsiString; const Json: UnicodeString);
var
  Utf8: RawByteString;
begin
  Utf8 := UTF8Encode(Json);
  if SetReply(PAnsiChar(Entry), PAnsiChar(Utf8)) <> 0 then
    raise Exception.Create('double: no entry point ' + Entry);
end;

{ The first string argument of the last call of Entry, as text. }
function LastStringArg(const Entry: AnsiString): UnicodeString;
var
  I: Integer;
begin
  Result := '(no call)';
  for I := 0 to CallCount() - 1 do
    if StrComp(CallEntry(I), PAnsiChar(Entry)) = 0 then
      Result := UTF8Decode(RawByteString(StringArgUtf8(I, 0)));
end;

{$IFNDEF BRISOLT_TESTS_WITHOUT_GATEWAY}
function Control(const Path: string; const Body: RawByteString; Post: Boolean): RawByteString;
var
  Client: TFPHTTPClient;
begin
  Client := TFPHTTPClient.Create(nil);
  try
    Client.AddHeader('X-Brisolt-Run-Token', GetEnvironmentVariable('BRISOLT_TEST_GATEWAY_TOKEN'));
    Client.AddHeader('Connection', 'close');
    if Post then
    begin
      Client.AddHeader('Content-Type', 'application/json');
      Client.RequestBody := TStringStream.Create(Body);
      try
        Result := Client.Post(ControlUrl + Path);
      finally
        Client.RequestBody.Free;
        Client.RequestBody := nil;
      end;
    end
    else
      Result := Client.Get(ControlUrl + Path);
  finally
    Client.Free;
  end;
end;

procedure ResetGateway;
begin
  Control('/reset', '', True);
end;

{ Queues a 200 answer whose body is the text in code page 950. }
procedure Answer(const Body: UnicodeString);
begin
  Control('/enqueue', Format('{"port":%d,"status":200,"body":"%s","headers":[],"behaviour":"normal",' +
    '"credentials":""}', [GatewayPort, EncodeStringBase64(BrisoltEncode(Body, 'Body'))]), True);
end;

function GatewayRequestCount: Integer;
var
  Reply: TJSONData;
begin
  Reply := GetJSON(Control('/requests', '', False));
  try
    Result := Reply.FindPath('requests').Count;
  finally
    Reply.Free;
  end;
end;
{$ENDIF}

{ --- the cases ----------------------------------------------------------------------------------- }

procedure Big5RoundTrips;
const
  Order: UnicodeString = '委託單：買進 台積電 許功蓋 1000 股';  { 許 and 功 end in the byte 0x5C }
var
  S: TBrisoltSession;
  Certificate: TBrisoltCertificate;
begin
  S := BrisoltSession('big5-1');
  Reply('selectSignerEx', '{"errCode":"0","sn":"01AB","cn":"王小明","ntb":"2026/01/01 00:00:00",' +
    '"nta":"2027/01/01 00:00:00"}');
  Certificate := S.SelectSigner;
  ExpectText(Certificate.CommonName, '王小明', 'the common name');
  ExpectText(S.Certificate.CommonName, '王小明', 'the common name read again');
  Reply('signPkcs1', '{"errCode":"0","signature":"U0lH"}');
  Expect(S.SignPkcs1(Order) = 'U0lH', 'the PKCS#1 signature');
  ExpectText(LastStringArg('signPkcs1'), Order, 'the text the component signed');
end;

procedure ErrorFields;
var
  S: TBrisoltSession;
  Raised: Boolean;
begin
  S := BrisoltSession('errors-1');
  {$IFNDEF BRISOLT_TESTS_WITHOUT_GATEWAY}
  ResetGateway;
  Answer('{"Code":"001","Message":"密碼錯誤"}');
  Raised := False;
  try
    S.Login('pw');
  except
    on E: EBrisoltError do
    begin
      Raised := True;
      Expect(E.FunctionName = 'Login', 'gateway refusal: function');
      Expect(E.ResultCode = -1, 'gateway refusal: result');
      ExpectText(E.Code, '001', 'gateway refusal: code');
      ExpectText(E.Operation, 'Login', 'gateway refusal: operation');
      ExpectText(E.Detail, '密碼錯誤', 'gateway refusal: message');
    end;
  end;
  Expect(Raised, 'a gateway refusal raises EBrisoltError');
  {$ENDIF}

  Reply('signPkcs7', '{"errCode":"T21","errMsg":"簽章失敗"}');
  Raised := False;
  try
    S.SignPkcs7('x');
  except
    on E: EBrisoltError do
    begin
      Raised := True;
      ExpectText(E.Code, 'T21', 'component refusal: code');
      ExpectText(E.Operation, 'SignPkcs7', 'component refusal: operation');
      ExpectText(E.Detail, '簽章失敗', 'component refusal: message');
      ExpectText(E.Text, 'errCode:T21;errMsg:SignPkcs7 簽章失敗', 'component refusal: the whole text');
    end;
  end;
  Expect(Raised, 'a component refusal raises EBrisoltError');
end;

procedure UnmappableRefusedBeforeAnyCall;
var
  S: TBrisoltSession;
  Calls, Step: Integer;
  Argument: string;
  Position: Integer;
begin
  S := BrisoltSession('text-1');
  {$IFNDEF BRISOLT_TESTS_WITHOUT_GATEWAY}
  ResetGateway;
  {$ENDIF}
  Calls := CallCount();
  for Step := 1 to 4 do
  begin
    Argument := '';
    Position := 0;
    try
      case Step of
        1: S.Login('pässword');
        2: S.SignPkcs7('buy 😀');
        3: S.SignPkcs1('a'#0'b');
        4: BrisoltSession('Ä1');
      end;
    except
      on E: EBrisoltTextError do
      begin
        Argument := E.Argument;
        Position := E.Position;
      end;
    end;
    case Step of
      1: Expect((Argument = 'Password') and (Position = 2), 'a password with ä is refused at 2');
      2: Expect((Argument = 'Data') and (Position = 5), 'a text with an emoji is refused at 5');
      3: Expect((Argument = 'Data') and (Position = 2), 'a text with a NUL is refused at 2');
      4: Expect((Argument = 'CustomerId') and (Position = 1), 'a customer ID with Ä is refused at 1');
    end;
  end;
  {$IFNDEF BRISOLT_TESTS_WITHOUT_GATEWAY}
  Expect(GatewayRequestCount = 0, 'nothing reached the gateway');
  {$ENDIF}
  Expect(CallCount() = Calls, 'nothing reached the component');
end;

{ The code page 950 round-trip table that every binding's tests read (bindings/cp950_round_trip.tsv):
  characters an encoder maps one way onto others are refused where they stand; the rest is
  signed as given, or for a character with two Big5 codes refused by the library when this
  system keeps the other code. }
procedure RoundTripTable(const Path: string);
var
  S: TBrisoltSession;
  Lines: TStringList;
  I, Tab1, Tab2, Before: Integer;
  Line, Text, Outcome, Note: UnicodeString;
  Refused, LibraryRefused: Boolean;
  Argument: string;
  Position: Integer;
begin
  S := BrisoltSession('round-trip-1');
  Reply('signPkcs7', '{"errCode":"0","signature":"U0lH"}');
  Lines := TStringList.Create;
  try
    Lines.LoadFromFile(Path);
    Expect(Lines.Count > 10, UnicodeString('the table has its rows: ' + Path));
    for I := 0 to Lines.Count - 1 do
    begin
      Line := UTF8Decode(Lines[I]);
      if (Line = '') or (Line[1] = '#') then
        Continue;
      Tab1 := Pos(#9, Line);
      Tab2 := Tab1 + Pos(#9, Copy(Line, Tab1 + 1, MaxInt));
      Text := Copy(Line, 1, Tab1 - 1);
      Outcome := Copy(Line, Tab1 + 1, Tab2 - Tab1 - 1);
      Note := Copy(Line, Tab2 + 1, MaxInt);
      Before := CallCountOf('signPkcs7');
      Refused := False;
      LibraryRefused := False;
      Argument := '';
      Position := 0;
      try
        Expect(S.SignPkcs7(Text) = 'U0lH', Note + ': the signature');
        ExpectText(LastStringArg('signPkcs7'), Text, Note + ': the text the component signed');
      except
        on E: EBrisoltTextError do
        begin
          Refused := True;
          Argument := E.Argument;
          Position := E.Position;
        end;
        on E: EBrisoltError do
        begin
          LibraryRefused := True;
          Expect(Outcome = 'system', Note + ': refused by the library: ' + E.Text);
          ExpectText(E.Text, 'errCode:999;errMsg:SignPkcs7 Invalid Data', Note);
          Expect(CallCountOf('signPkcs7') = Before, Note + ': the component was not called');
        end;
      end;
      if LibraryRefused then
        { checked above }
      else if Copy(Outcome, 1, 8) = 'refused ' then
      begin
        Expect(Refused and (Argument = 'Data') and (Position = StrToInt(string(Copy(Outcome, 9, MaxInt))) + 1),
          Note + ': refused at ' + Copy(Outcome, 9, MaxInt) + ' (0-based), got ' +
          UnicodeString(Argument + ' ' + IntToStr(Position)));
        Expect(CallCountOf('signPkcs7') = Before, Note + ': the component was not called');
      end
      else
        Expect(not Refused, Note + ': not refused by the unit');
    end;
  finally
    Lines.Free;
  end;
end;

procedure SignatureGrows;
var
  S: TBrisoltSession;
  Signature: RawByteString;
  Before: Integer;
begin
  S := BrisoltSession('grow-1');
  Signature := StringOfChar('Q', 3 * BrisoltSignatureCapacity + 5);
  Reply('signPkcs7', '{"errCode":"0","signature":"' + UnicodeString(Signature) + '"}');
  Before := CallCountOf('signPkcs7');
  Expect(S.SignPkcs7('order') = Signature, 'the whole signature comes back');
  Expect(CallCountOf('signPkcs7') - Before = 3, 'the buffer grew twice (three calls)');
end;

procedure OneSessionPerCustomer;
var
  First: TBrisoltSession;
  H: BrisoltHandle;
begin
  First := BrisoltSession('x1y2z3');
  Expect(BrisoltSession('X1Y2Z3') = First, 'the same session object for X1Y2Z3');
  ExpectText(First.CustomerId, 'X1Y2Z3', 'the upper-cased ID');
  H := nil;
  Expect(Brisolt_CreateInstance(@H, 'X1Y2Z3') = 1, 'the library itself answers 1');
  Expect(H = nil, 'and writes no handle');
end;

{ Every letter a to z is folded, and nothing beside them: the characters just outside a to z
  and their upper-case neighbours are other customers. }
procedure EveryLetterIsFolded;
const
  Beside: array[0..3] of UnicodeString = ('KEY-`', 'KEY-@', 'KEY-{', 'KEY-[');
var
  All: TBrisoltSession;
  Letter: WideChar;
  Seen: array[0..3] of TBrisoltSession;
  I, J: Integer;
begin
  All := BrisoltSession('key-abcdefghijklmnopqrstuvwxyz');
  Expect(BrisoltSession('KEY-ABCDEFGHIJKLMNOPQRSTUVWXYZ') = All, 'all 26 letters fold');
  ExpectText(All.CustomerId, 'KEY-ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'the upper-cased ID');
  for Letter := 'a' to 'z' do
    Expect(BrisoltSession('key-letter-' + Letter) = BrisoltSession('KEY-LETTER-' + WideChar(Ord(Letter) - 32)),
      'the letter ' + Letter + ' folds');
  for I := 0 to High(Beside) do
  begin
    Seen[I] := BrisoltSession(Beside[I]);
    ExpectText(Seen[I].CustomerId, Beside[I], 'kept as it is');
    for J := 0 to I - 1 do
      Expect(Seen[I] <> Seen[J], Beside[I] + ' is a customer of its own');
  end;
end;

procedure NamedValues;
var
  S: TBrisoltSession;
begin
  S := BrisoltSession('values-1');
  {$IFNDEF BRISOLT_TESTS_WITHOUT_GATEWAY}
  ResetGateway;
  Answer('{"Code":"002","Message":"請變更密碼"}');
  Expect(S.Login('old') = loPasswordMustChange, 'login answers that the password must change');
  ExpectText(S.ErrorText, 'errCode:002;errMsg:Login 請變更密碼', 'with the gateway''s message');
  {$ENDIF}
  Reply('CorvaneQueryState', '{"suggestAction":"Apply"}');
  Expect(S.CertificateState = csApply, 'the certificate state: apply');
end;

type
  TSigner = class(TThread)
  private
    FSession: TBrisoltSession;
  public
    Problem: string;
    Signed: Integer;
    constructor Create(ASession: TBrisoltSession);
    procedure Execute; override;
  end;

constructor TSigner.Create(ASession: TBrisoltSession);
begin
  FSession := ASession;
  inherited Create(False);
end;

procedure TSigner.Execute;
var
  I: Integer;
begin
  try
    for I := 1 to 20 do
    begin
      if FSession.SelectSigner.CommonName <> '王' then
        Problem := 'a wrong common name';
      if FSession.SignPkcs7(FSession.CustomerId + ' 訂單 ' + UnicodeString(IntToStr(I))) = 'U0lH' then
        Inc(Signed);
    end;
  except
    on E: Exception do
      Problem := E.Message;
  end;
end;

procedure TwoSessionsAtOnce;
var
  A, B: TSigner;
begin
  SetDelayMs('signPkcs7', 2);
  Reply('signPkcs7', '{"errCode":"0","signature":"U0lH"}');
  Reply('selectSignerEx', '{"errCode":"0","sn":"1","cn":"王","ntb":"a","nta":"b"}');
  A := TSigner.Create(BrisoltSession('thread-1'));
  B := TSigner.Create(BrisoltSession('thread-2'));
  A.WaitFor;
  B.WaitFor;
  Expect((A.Problem = '') and (B.Problem = ''), UnicodeString('no thread failed: ' + A.Problem + B.Problem));
  Expect((A.Signed = 20) and (B.Signed = 20), 'both threads signed 20 times');
  Expect(LockedInsideMax() = 1, 'the component saw one signature at a time');
  A.Free;
  B.Free;
  SetDelayMs('signPkcs7', 0);
end;

{ BrisoltTests --start-refused <library file> <text>: start-up must fail, saying <text>. }
procedure StartRefused(const Expected: string);
begin
  try
    BrisoltInitialize('PascalHost 1');
    Expect(False, UnicodeString('start-up refused, saying: ' + Expected));
  except
    on E: EBrisoltError do
      Expect(Pos(Expected, string(E.Detail)) > 0,
        UnicodeString('start-up says "' + Expected + '": ' + string(E.Detail)));
  end;
end;

begin
  if ParamCount < 3 then
  begin
    WriteLn('usage: BrisoltTests <library file> <component double file> <round-trip table>');
    WriteLn('       BrisoltTests --start-refused <library file> <text>');
    Halt(2);
  end;
  if ParamStr(1) = '--start-refused' then
  begin
    {$IFDEF BRISOLT_DYNAMIC}
    if not BrisoltLoad(ParamStr(2)) then
    begin
      WriteLn('FAIL  cannot load ', ParamStr(2));
      Halt(1);
    end;
    {$ENDIF}
    StartRefused(ParamStr(3));
    WriteLn(Cases, ' checks, ', Failures, ' failed');
    if Failures > 0 then
      Halt(1);
    Halt(0);
  end;
  try
    {$IFDEF BRISOLT_DYNAMIC}
    if not BrisoltLoad(ParamStr(1)) then
      raise Exception.Create('cannot load ' + ParamStr(1));
    WriteLn('loaded dynamically: ', ParamStr(1));
    {$ELSE}
    WriteLn('linked statically against ', BrisoltLibName);
    {$ENDIF}
    BrisoltInitialize('PascalHost 1');
    LoadDouble(ParamStr(2));
    ResetDouble();
    Big5RoundTrips;
    ErrorFields;
    UnmappableRefusedBeforeAnyCall;
    RoundTripTable(ParamStr(3));
    SignatureGrows;
    OneSessionPerCustomer;
    EveryLetterIsFolded;
    NamedValues;
    TwoSessionsAtOnce;
  except
    on E: Exception do
    begin
      Inc(Failures);
      WriteLn('FAIL  ', E.ClassName, ': ', E.Message);
    end;
  end;
  WriteLn(Cases, ' checks, ', Failures, ' failed');
  if Failures > 0 then
    Halt(1);
end.
