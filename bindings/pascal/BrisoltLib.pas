{ BrisoltLib for Delphi and Free Pascal: the library's 22 functions, and a thin class over them.

  Two layers:
  - the raw layer: the 22 functions exactly as BrisoltLib.h declares them, cdecl, with PAnsiChar
    texts in code page 950 and PAnsiChar results that the library owns (never free them; they
    stay valid only until their field next changes). Linked statically (external) by default;
    define BRISOLT_DYNAMIC to get procedure variables of the same names instead, filled by
    BrisoltLoad (LoadLibrary/GetProcAddress).
  - the friendly layer: BrisoltInitialize, BrisoltSetEnvironment, BrisoltSession and the class
    TBrisoltSession, with UnicodeString texts, enumerations, one exception type and the
    library's thread rules kept.

  The library is a 32-bit DLL on Windows: the host must be a 32-bit (x86) program. }
unit BrisoltLib;

{$IFDEF FPC}
  {$MODE DELPHI}
{$ENDIF}
{ Long strings whatever the host's setting: under $H- a string would be a short string, and
  the unit's texts (error texts, names) would be cut to 255 characters. Signatures and the
  library's texts are RawByteString and UnicodeString, whose length never depends on $H. }
{$H+}

interface

uses
  SysUtils, Classes, SyncObjs
  {$IFDEF MSWINDOWS}, Windows{$ENDIF}
  {$IFDEF FPC}{$IFDEF BRISOLT_DYNAMIC}, dynlibs{$ENDIF}{$ENDIF};

const
{$IFDEF MSWINDOWS}
  BrisoltLibName = 'BrisoltLib.dll';
{$ELSE}
  BrisoltLibName = 'libBrisoltLib.so';
{$ENDIF}
  { The first signature buffer: room for a PKCS#7 signature with a certificate chain, in base64. }
  BrisoltSignatureCapacity = 64 * 1024;
  { The buffer doubles on the result 1 ("too small", no size given) up to this. }
  BrisoltSignatureCapacityLimit = 16 * 1024 * 1024;

type
  BrisoltHandle = Pointer;
  PBrisoltHandle = ^BrisoltHandle;

{ --- the raw layer --------------------------------------------------------------------------- }

{$IFDEF BRISOLT_DYNAMIC}
var
  Brisolt_Initialize: function(source: PAnsiChar): Integer; cdecl;
  Brisolt_SetEnvironment: function(environment: Integer): Integer; cdecl;
  Brisolt_CreateInstance: function(handle: PBrisoltHandle; customerId: PAnsiChar): Integer; cdecl;
  Login: function(h: BrisoltHandle; password: PAnsiChar): Integer; cdecl;
  GetUserOTPType: function(h: BrisoltHandle): Integer; cdecl;
  GetUserPhone: function(h: BrisoltHandle): PAnsiChar; cdecl;
  GetUserEmail: function(h: BrisoltHandle): PAnsiChar; cdecl;
  GetMIDwebURL: function(h: BrisoltHandle): PAnsiChar; cdecl;
  SendOTP: function(h: BrisoltHandle; nFunc: Integer; contact: PAnsiChar): Integer; cdecl;
  CheckOTP: function(h: BrisoltHandle; code: PAnsiChar): Integer; cdecl;
  CorvaneQueryState: function(h: BrisoltHandle): Integer; cdecl;
  CorvaneInvoke: function(h: BrisoltHandle; operation: PAnsiChar): Integer; cdecl;
  SelectSignerEx: function(h: BrisoltHandle): Integer; cdecl;
  OpenCert: function(h: BrisoltHandle): Integer; cdecl;
  SignPkcs1: function(h: BrisoltHandle; data: PAnsiChar; signature: PByte; length: PCardinal): Integer; cdecl;
  SignPkcs7: function(h: BrisoltHandle; data: PAnsiChar; signature: PByte; length: PCardinal): Integer; cdecl;
  GetSN: function(h: BrisoltHandle): PAnsiChar; cdecl;
  GetCN: function(h: BrisoltHandle): PAnsiChar; cdecl;
  GetNTB: function(h: BrisoltHandle): PAnsiChar; cdecl;
  GetNTA: function(h: BrisoltHandle): PAnsiChar; cdecl;
  GetSession: function(h: BrisoltHandle): PAnsiChar; cdecl;
  GetErrorMsg: function(h: BrisoltHandle): PAnsiChar; cdecl;

{ Loads the library from Path (a file name alone: the system's search) and resolves the 22
  functions. False when the file or one of the functions is missing (the library is then
  released again); True at once when it is loaded already. }
function BrisoltLoad(const Path: string = BrisoltLibName): Boolean;
{$ELSE}
function Brisolt_Initialize(source: PAnsiChar): Integer; cdecl; external BrisoltLibName;
function Brisolt_SetEnvironment(environment: Integer): Integer; cdecl; external BrisoltLibName;
function Brisolt_CreateInstance(handle: PBrisoltHandle; customerId: PAnsiChar): Integer; cdecl; external BrisoltLibName;
function Login(h: BrisoltHandle; password: PAnsiChar): Integer; cdecl; external BrisoltLibName;
function GetUserOTPType(h: BrisoltHandle): Integer; cdecl; external BrisoltLibName;
function GetUserPhone(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
function GetUserEmail(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
function GetMIDwebURL(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
function SendOTP(h: BrisoltHandle; nFunc: Integer; contact: PAnsiChar): Integer; cdecl; external BrisoltLibName;
function CheckOTP(h: BrisoltHandle; code: PAnsiChar): Integer; cdecl; external BrisoltLibName;
function CorvaneQueryState(h: BrisoltHandle): Integer; cdecl; external BrisoltLibName;
function CorvaneInvoke(h: BrisoltHandle; operation: PAnsiChar): Integer; cdecl; external BrisoltLibName;
function SelectSignerEx(h: BrisoltHandle): Integer; cdecl; external BrisoltLibName;
function OpenCert(h: BrisoltHandle): Integer; cdecl; external BrisoltLibName;
function SignPkcs1(h: BrisoltHandle; data: PAnsiChar; signature: PByte; length: PCardinal): Integer; cdecl; external BrisoltLibName;
function SignPkcs7(h: BrisoltHandle; data: PAnsiChar; signature: PByte; length: PCardinal): Integer; cdecl; external BrisoltLibName;
function GetSN(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
function GetCN(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
function GetNTB(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
function GetNTA(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
function GetSession(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
function GetErrorMsg(h: BrisoltHandle): PAnsiChar; cdecl; external BrisoltLibName;
{$ENDIF}

{ --- the friendly layer ---------------------------------------------------------------------- }

type
  TBrisoltEnvironment = (envTest = 0, envProduction = 1);
  { Login that was not refused: logged in, or the gateway's "002" (the password must change;
    the session is not logged in and TBrisoltSession.ErrorText holds the gateway's message). }
  TBrisoltLoginOutcome = (loLoggedIn = 0, loPasswordMustChange = 2);
  { Which contacts the brokerage holds: a mobile number only, an e-mail address only, both. }
  TBrisoltOtpType = (otMobile = 0, otEmail = 1, otBoth = 2);
  TBrisoltOtpChannel = (ocSms = 1, ocEmail = 2);
  { What the certificate needs: nothing, an application, a renewal; or the gateway holds it as
    unknown, expired or revoked (csInvalid), or as suspended (csSuspended). }
  TBrisoltCertificateState = (csNone = 0, csApply = 1, csRenew = 2, csInvalid = 3, csSuspended = 4);

  { A failed library call. The library's error text "errCode:<code>;errMsg:<operation> <detail>"
    is read right after the call and parsed: Code is "999" for the library's own failures and the
    gateway's or the component's code otherwise; Operation can name a sub-step (CheckCertStatus,
    SelectSignerEx, GetIdentifyNo) rather than FunctionName, the function called. A failure
    without an error text has Code '' and a Detail that says what happened. }
  EBrisoltError = class(Exception)
  private
    FFunctionName: string;
    FResultCode: Integer;
    FText, FCode, FOperation, FDetail: UnicodeString;
  public
    constructor CreateFromText(const AFunctionName: string; AResult: Integer;
      const AText, AFallback: UnicodeString);
    property FunctionName: string read FFunctionName;
    property ResultCode: Integer read FResultCode;
    property Text: UnicodeString read FText;
    property Code: UnicodeString read FCode;
    property Operation: UnicodeString read FOperation;
    property Detail: UnicodeString read FDetail;
  end;

  { A text that code page 950 cannot carry as it is (a character it lacks, one whose bytes
    decode to another character, or a NUL character), refused before any call: nothing is
    replaced by '?' or a look-alike. Position is 1-based, in UTF-16 units. }
  EBrisoltTextError = class(Exception)
  private
    FArgument: string;
    FPosition: Integer;
  public
    constructor CreateFor(const AArgument: string; APosition: Integer; const AReason: string);
    property Argument: string read FArgument;
    property Position: Integer read FPosition;
  end;

  TBrisoltCertificate = record
    SerialNumber, CommonName, NotBefore, NotAfter: UnicodeString;
  end;

  { One customer's session; BrisoltSession gives it, the same object for the same customer ID.
    The unit owns it. Each call runs under the session's lock, held until the error text is read,
    so a session serves one thread at a time; different sessions run at the same time. }
  TBrisoltSession = class
  private
    FHandle: BrisoltHandle;
    FCustomerId: UnicodeString;
    FLock: SyncObjs.TCriticalSection;
    procedure Enter;
    procedure Leave;
    function ErrorAfter(const FunctionName: string; AResult: Integer;
      const Fallback: UnicodeString): EBrisoltError;
    function Sign(Pkcs7: Boolean; const Data: UnicodeString; Capacity: Cardinal): RawByteString;
  public
    constructor Create(AHandle: BrisoltHandle; const ACustomerId: UnicodeString);
    destructor Destroy; override;
    function Login(const Password: UnicodeString): TBrisoltLoginOutcome;
    function OtpType: TBrisoltOtpType;
    procedure SendOtp(Channel: TBrisoltOtpChannel; const Contact: UnicodeString);
    procedure CheckOtp(const Code: UnicodeString);
    function CertificateState: TBrisoltCertificateState;
    { 'ApplyCert', 'RenewCert' (both after CheckOtp) or 'DeleteCert'. }
    procedure CorvaneInvoke(const Operation: UnicodeString);
    function SelectSigner: TBrisoltCertificate;
    procedure OpenCert;
    { The signature as base64 text, whole: the buffer grows until it fits. }
    function SignPkcs1(const Data: UnicodeString; Capacity: Cardinal = BrisoltSignatureCapacity): RawByteString;
    function SignPkcs7(const Data: UnicodeString; Capacity: Cardinal = BrisoltSignatureCapacity): RawByteString;
    function MidWebUrl: UnicodeString;
    function UserPhone: UnicodeString;
    function UserEmail: UnicodeString;
    function Certificate: TBrisoltCertificate;
    { The library keeps the gateway's session identifier in UTF-8; it is decoded so. }
    function SessionId: UnicodeString;
    function ErrorText: UnicodeString;
    property Handle: BrisoltHandle read FHandle;
    property CustomerId: UnicodeString read FCustomerId;
  end;

{ Start-up, environment and session creation run only while no other call into the library runs:
  they take the unit's process-wide lock exclusively, and every session call takes it shared.
  A failed start-up raises EBrisoltError saying why (component not loadable, initWeb missing,
  memory), with the errno or last-error value the library left. On Windows a DLL built to follow
  the system's code page is refused first when the process's code page is not 950. }
procedure BrisoltInitialize(const Source: UnicodeString);
procedure BrisoltSetEnvironment(Environment: TBrisoltEnvironment);
function BrisoltSession(const CustomerId: UnicodeString): TBrisoltSession;

{ Code page 950, strictly: EBrisoltTextError names the first character it lacks, or whose bytes
  decode to another character. }
function BrisoltEncode(const Text: UnicodeString; const Argument: string): RawByteString;
function BrisoltDecode(P: PAnsiChar): UnicodeString;

implementation

{$IFNDEF MSWINDOWS}
type
  PIconvSize = ^NativeUInt;
function iconv_open(tocode, fromcode: PAnsiChar): Pointer; cdecl; external 'c';
function iconv(cd: Pointer; inbuf: PPAnsiChar; inbytesleft: PIconvSize; outbuf: PPAnsiChar;
  outbytesleft: PIconvSize): NativeUInt; cdecl; external 'c';
function iconv_close(cd: Pointer): Integer; cdecl; external 'c';
{ The C library's errno of this thread, where Brisolt_Initialize leaves its reason. }
function __errno_location: PInteger; cdecl; external 'c';
{$ENDIF}

{$IFDEF BRISOLT_DYNAMIC}
var
  LibraryModule: {$IFDEF FPC}TLibHandle{$ELSE}HMODULE{$ENDIF} = 0;

function BrisoltLoad(const Path: string): Boolean;
var
  Missing: Boolean;

  function Resolve(const Name: string): Pointer;
  begin
    {$IFDEF FPC}
    Result := GetProcedureAddress(LibraryModule, Name);
    {$ELSE}
    Result := GetProcAddress(LibraryModule, PAnsiChar(AnsiString(Name)));
    {$ENDIF}
    if Result = nil then
      Missing := True;
  end;

begin
  Result := LibraryModule <> 0;
  if Result then
    Exit;
  {$IFDEF FPC}
  LibraryModule := LoadLibrary(Path);
  {$ELSE}
  LibraryModule := LoadLibrary(PChar(Path));
  {$ENDIF}
  if LibraryModule = 0 then
    Exit;
  Missing := False;
  @Brisolt_Initialize := Resolve('Brisolt_Initialize');
  @Brisolt_SetEnvironment := Resolve('Brisolt_SetEnvironment');
  @Brisolt_CreateInstance := Resolve('Brisolt_CreateInstance');
  @Login := Resolve('Login');
  @GetUserOTPType := Resolve('GetUserOTPType');
  @GetUserPhone := Resolve('GetUserPhone');
  @GetUserEmail := Resolve('GetUserEmail');
  @GetMIDwebURL := Resolve('GetMIDwebURL');
  @SendOTP := Resolve('SendOTP');
  @CheckOTP := Resolve('CheckOTP');
  @CorvaneQueryState := Resolve('CorvaneQueryState');
  @CorvaneInvoke := Resolve('CorvaneInvoke');
  @SelectSignerEx := Resolve('SelectSignerEx');
  @OpenCert := Resolve('OpenCert');
  @SignPkcs1 := Resolve('SignPkcs1');
  @SignPkcs7 := Resolve('SignPkcs7');
  @GetSN := Resolve('GetSN');
  @GetCN := Resolve('GetCN');
  @GetNTB := Resolve('GetNTB');
  @GetNTA := Resolve('GetNTA');
  @GetSession := Resolve('GetSession');
  @GetErrorMsg := Resolve('GetErrorMsg');
  if Missing then
  begin
    {$IFDEF FPC}UnloadLibrary(LibraryModule);{$ELSE}FreeLibrary(LibraryModule);{$ENDIF}
    LibraryModule := 0;
    Exit;
  end;
  Result := True;
end;
{$ENDIF}

{ --- texts ----------------------------------------------------------------------------------- }

function IsSurrogate(C: WideChar): Boolean;
begin
  Result := (Ord(C) >= $D800) and (Ord(C) <= $DFFF);
end;

{$IFDEF MSWINDOWS}
function EncodeStrictly(const Text: UnicodeString; const Argument: string): RawByteString;
var
  I, N, Used: Integer;
  UsedDefault: BOOL;
  Bytes: array[0..7] of AnsiChar;
begin
  SetLength(Result, 2 * Length(Text));
  Used := 0;
  { One character at a time, so that the first one code page 950 lacks is named; no best fit. }
  for I := 1 to Length(Text) do
  begin
    if Text[I] = #0 then
      raise EBrisoltTextError.CreateFor(Argument, I, 'a NUL character would end the text');
    UsedDefault := False;
    N := 0;
    if not IsSurrogate(Text[I]) then
      N := WideCharToMultiByte(950, WC_NO_BEST_FIT_CHARS, @Text[I], 1, @Bytes[0], SizeOf(Bytes), nil, @UsedDefault);
    if (N <= 0) or UsedDefault then
      raise EBrisoltTextError.CreateFor(Argument, I, 'no code page 950 form for this character');
    Move(Bytes[0], Result[Used + 1], N);
    Inc(Used, N);
  end;
  SetLength(Result, Used);
end;

function BrisoltDecode(P: PAnsiChar): UnicodeString;
var
  N: Integer;
begin
  Result := '';
  if (P = nil) or (P^ = #0) then
    Exit;
  N := MultiByteToWideChar(950, 0, P, -1, nil, 0);
  SetLength(Result, N);
  MultiByteToWideChar(950, 0, P, -1, PWideChar(Result), N);
  SetLength(Result, N - 1);
end;
{$ELSE}
function EncodeStrictly(const Text: UnicodeString; const Argument: string): RawByteString;
var
  I: Integer;
  Cd: Pointer;
  InP, OutP: PAnsiChar;
  InLeft, OutLeft: NativeUInt;
begin
  Result := '';
  for I := 1 to Length(Text) do
    if Text[I] = #0 then
      raise EBrisoltTextError.CreateFor(Argument, I, 'a NUL character would end the text');
  if Text = '' then
    Exit;
  { glibc's iconv refuses a character the target lacks (EILSEQ) and leaves the input pointer on it. }
  Cd := iconv_open('CP950', 'UTF-16LE');
  if Cd = Pointer(-1) then
    raise Exception.Create('BrisoltLib: no CP950 converter (iconv)');
  try
    SetLength(Result, 2 * Length(Text) + 4);
    InP := PAnsiChar(PWideChar(Text));
    InLeft := 2 * Length(Text);
    OutP := PAnsiChar(Result);
    OutLeft := Length(Result);
    if iconv(Cd, @InP, @InLeft, @OutP, @OutLeft) = NativeUInt(-1) then
      raise EBrisoltTextError.CreateFor(Argument, (InP - PAnsiChar(PWideChar(Text))) div 2 + 1,
        'no code page 950 form for this character');
    SetLength(Result, OutP - PAnsiChar(Result));
  finally
    iconv_close(Cd);
  end;
end;

function BrisoltDecode(P: PAnsiChar): UnicodeString;
var
  Cd: Pointer;
  InP, OutP: PAnsiChar;
  InLeft, OutLeft: NativeUInt;
  Units: array of WideChar;
begin
  Result := '';
  if (P = nil) or (P^ = #0) then
    Exit;
  Cd := iconv_open('UTF-16LE', 'CP950');
  if Cd = Pointer(-1) then
    raise Exception.Create('BrisoltLib: no CP950 converter (iconv)');
  try
    InP := P;
    InLeft := StrLen(P);
    SetLength(Units, InLeft + 1);
    OutP := PAnsiChar(@Units[0]);
    OutLeft := 2 * Length(Units);
    { A byte that is not code page 950 (none is expected) becomes U+FFFD. }
    while (InLeft > 0) and (iconv(Cd, @InP, @InLeft, @OutP, @OutLeft) = NativeUInt(-1)) do
    begin
      PWideChar(OutP)^ := WideChar($FFFD);
      Inc(OutP, 2);
      Dec(OutLeft, 2);
      Inc(InP);
      Dec(InLeft);
    end;
    SetString(Result, PWideChar(@Units[0]), (OutP - PAnsiChar(@Units[0])) div 2);
  finally
    iconv_close(Cd);
  end;
end;
{$ENDIF}

function BrisoltEncode(const Text: UnicodeString; const Argument: string): RawByteString;
var
  I: Integer;
  Character: UnicodeString;
begin
  Result := EncodeStrictly(Text, Argument);
  { An encoder may map a character one way onto another (the yen sign onto the full-width yen
    sign, A244): valid bytes, but of another text, which the library would sign or send with
    success. Only bytes that decode back to the same text go out. }
  if BrisoltDecode(PAnsiChar(Result)) = Text then
    Exit;
  for I := 1 to Length(Text) do
  begin
    Character := Copy(Text, I, 1);
    if BrisoltDecode(PAnsiChar(EncodeStrictly(Character, Argument))) <> Character then
      raise EBrisoltTextError.CreateFor(Argument, I, 'code page 950 gives this character back as another');
  end;
  raise EBrisoltTextError.CreateFor(Argument, 1, 'code page 950 gives this text back as another');
end;

function DecodeUtf8(P: PAnsiChar): UnicodeString;
var
  Bytes: RawByteString;
begin
  Bytes := P;
  {$IFDEF FPC}
  Result := UTF8Decode(Bytes);
  {$ELSE}
  Result := UTF8ToString(Bytes);
  {$ENDIF}
end;

function ToMessage(const Text: UnicodeString): string;
begin
  {$IFDEF FPC}
  Result := UTF8Encode(Text);
  {$ELSE}
  Result := Text;
  {$ENDIF}
end;

{ The registry's key: the library upper-cases a to z (and keeps one session per key). }
function CustomerKey(const CustomerId: UnicodeString): UnicodeString;
var
  I: Integer;
begin
  Result := CustomerId;
  for I := 1 to Length(Result) do
    if (Result[I] >= 'a') and (Result[I] <= 'z') then
      Result[I] := WideChar(Ord(Result[I]) - 32);
end;

{ --- errors ---------------------------------------------------------------------------------- }

constructor EBrisoltError.CreateFromText(const AFunctionName: string; AResult: Integer;
  const AText, AFallback: UnicodeString);
const
  Prefix = 'errCode:';
  Separator = ';errMsg:';
var
  At, Blank: Integer;
  Rest: UnicodeString;
begin
  FFunctionName := AFunctionName;
  FResultCode := AResult;
  FText := AText;
  At := Pos(Separator, AText);
  if (Copy(AText, 1, Length(Prefix)) = Prefix) and (At > 0) then
  begin
    FCode := Copy(AText, Length(Prefix) + 1, At - Length(Prefix) - 1);
    Rest := Copy(AText, At + Length(Separator), MaxInt);
    Blank := Pos(' ', Rest);
    if Blank > 0 then
    begin
      FOperation := Copy(Rest, 1, Blank - 1);
      FDetail := Copy(Rest, Blank + 1, MaxInt);
    end
    else
      FOperation := Rest;
  end
  else
  begin
    FOperation := UnicodeString(AFunctionName);
    if AText <> '' then FDetail := AText else FDetail := AFallback;
  end;
  if AText <> '' then
    inherited Create(ToMessage(AText))
  else
    inherited Create(AFunctionName + ': ' + ToMessage(FDetail));
end;

constructor EBrisoltTextError.CreateFor(const AArgument: string; APosition: Integer; const AReason: string);
begin
  FArgument := AArgument;
  FPosition := APosition;
  inherited CreateFmt('%s: %s at position %d', [AArgument, AReason, APosition]);
end;

{ --- start-up, environment and sessions ------------------------------------------------------ }

var
  ProcessGate: TMultiReadExclusiveWriteSynchronizer;
  Sessions: array of TBrisoltSession;

{ Why Brisolt_Initialize failed, from the errno or last-error value it left (docs/api.md). }
function StartFailureText(Code: Integer): UnicodeString;
const
{$IFDEF MSWINDOWS}
  EntryPointMissing = 127; { ERROR_PROC_NOT_FOUND }
  OutOfMemory = 8;         { ERROR_NOT_ENOUGH_MEMORY }
{$ELSE}
  EntryPointMissing = 38;  { ENOSYS }
  OutOfMemory = 12;        { ENOMEM }
{$ENDIF}
var
  What: UnicodeString;
begin
  if Code = EntryPointMissing then
    What := 'the signing component lacks its entry point initWeb'
  else if Code = OutOfMemory then
    What := 'memory ran out'
  else
    What := 'the signing component could not be loaded from the library''s own directory';
  Result := 'start-up failed: ' + What + ' (system code ' + UnicodeString(IntToStr(Code)) + ')';
end;

{$IFDEF MSWINDOWS}
{ The TextCodePage value of the loaded DLL's version resource: 'system', '950', or '' when it
  names none (a DLL built before 1.0.1). A String entry holds its key in UTF-16, a zero, zero
  padding to 32 bits and its zero-terminated value. }
function LoadedTextCodePage: UnicodeString;
const
  Key: UnicodeString = 'TextCodePage';
var
  Module: HMODULE;
  Found: HRSRC;
  Loaded: HGLOBAL;
  Units: PWideChar;
  Count, I, J: Integer;
begin
  Result := '';
  {$IFDEF BRISOLT_DYNAMIC}
  Module := HMODULE(LibraryModule);
  {$ELSE}
  Module := GetModuleHandle(BrisoltLibName);
  {$ENDIF}
  if Module = 0 then
    Exit;
  Found := FindResource(Module, MakeIntResource(1), MakeIntResource(16)); { VS_VERSION_INFO, RT_VERSION }
  if Found = 0 then
    Exit;
  Loaded := LoadResource(Module, Found);
  if Loaded = 0 then
    Exit;
  Units := PWideChar(LockResource(Loaded));
  if Units = nil then
    Exit;
  Count := Integer(SizeofResource(Module, Found) div SizeOf(WideChar));
  for I := 0 to Count - Length(Key) - 1 do
    if (Units[I + Length(Key)] = #0) and CompareMem(@Units[I], PWideChar(Key), Length(Key) * SizeOf(WideChar)) then
    begin
      J := I + Length(Key);
      while (J < Count) and (Units[J] = #0) do
        Inc(J);
      while (J < Count) and (Units[J] <> #0) do
      begin
        Result := Result + Units[J];
        Inc(J);
      end;
      Exit;
    end;
end;
{$ENDIF}

procedure BrisoltRequireTextCodePage;
{$IFDEF MSWINDOWS}
var
  CodePage: Cardinal;
begin
  CodePage := GetACP;
  if (CodePage <> 950) and (LoadedTextCodePage = 'system') then
    raise EBrisoltError.CreateFromText('Brisolt_Initialize', -1, '',
      'this BrisoltLib.dll follows the system''s code page, and this process''s code page is ' +
      UnicodeString(IntToStr(CodePage)) + ', not 950: it would sign another text than the one given. ' +
      'Use a BrisoltLib.dll built with BRISOLT_TEXT_CODE_PAGE=950, or set the system''s language for ' +
      'non-Unicode programs to Chinese (Traditional, Taiwan)');
end;
{$ELSE}
begin
end;
{$ENDIF}

procedure BrisoltInitialize(const Source: UnicodeString);
var
  Encoded: RawByteString;
  R, Reason: Integer;
begin
  Encoded := BrisoltEncode(Source, 'Source');
  BrisoltRequireTextCodePage;
  ProcessGate.BeginWrite;
  try
    R := Brisolt_Initialize(PAnsiChar(Encoded));
    {$IFDEF MSWINDOWS}
    Reason := Integer(GetLastError);
    {$ELSE}
    Reason := __errno_location^;
    {$ENDIF}
  finally
    ProcessGate.EndWrite;
  end;
  if R <> 0 then
    raise EBrisoltError.CreateFromText('Brisolt_Initialize', R, '', StartFailureText(Reason));
end;

procedure BrisoltSetEnvironment(Environment: TBrisoltEnvironment);
var
  R: Integer;
begin
  ProcessGate.BeginWrite;
  try
    R := Brisolt_SetEnvironment(Ord(Environment));
  finally
    ProcessGate.EndWrite;
  end;
  if R <> 0 then
    raise EBrisoltError.CreateFromText('Brisolt_SetEnvironment', R, '', 'environment refused');
end;

function BrisoltSession(const CustomerId: UnicodeString): TBrisoltSession;
var
  Encoded: RawByteString;
  Key: UnicodeString;
  I, R: Integer;
  H: BrisoltHandle;
begin
  Encoded := BrisoltEncode(CustomerId, 'CustomerId');
  Key := CustomerKey(CustomerId);
  Result := nil;
  ProcessGate.BeginWrite;
  try
    for I := 0 to High(Sessions) do
      if Sessions[I].CustomerId = Key then
      begin
        Result := Sessions[I];
        Exit;
      end;
    H := nil;
    R := Brisolt_CreateInstance(@H, PAnsiChar(Encoded));
    if R = 0 then
    begin
      Result := TBrisoltSession.Create(H, Key);
      SetLength(Sessions, Length(Sessions) + 1);
      Sessions[High(Sessions)] := Result;
      Exit;
    end;
  finally
    ProcessGate.EndWrite;
  end;
  if R = 1 then
    raise EBrisoltError.CreateFromText('Brisolt_CreateInstance', R, '',
      'a session for this customer was made outside this unit; only its first handle reaches it');
  raise EBrisoltError.CreateFromText('Brisolt_CreateInstance', R, '',
    'no session made: the library is not initialised (or memory ran out)');
end;

{ --- TBrisoltSession ------------------------------------------------------------------------- }

constructor TBrisoltSession.Create(AHandle: BrisoltHandle; const ACustomerId: UnicodeString);
begin
  inherited Create;
  FHandle := AHandle;
  FCustomerId := ACustomerId;
  FLock := SyncObjs.TCriticalSection.Create;
end;

destructor TBrisoltSession.Destroy;
begin
  FLock.Free;
  inherited Destroy;
end;

procedure TBrisoltSession.Enter;
begin
  FLock.Acquire;
  ProcessGate.BeginRead;
end;

procedure TBrisoltSession.Leave;
begin
  ProcessGate.EndRead;
  FLock.Release;
end;

{ Reads the error text of the call just made; call it between Enter and Leave. }
function TBrisoltSession.ErrorAfter(const FunctionName: string; AResult: Integer;
  const Fallback: UnicodeString): EBrisoltError;
begin
  Result := EBrisoltError.CreateFromText(FunctionName, AResult,
    BrisoltDecode(BrisoltLib.GetErrorMsg(FHandle)), Fallback);
end;

function TBrisoltSession.Login(const Password: UnicodeString): TBrisoltLoginOutcome;
var
  Encoded: RawByteString;
  R: Integer;
  E: EBrisoltError;
begin
  Encoded := BrisoltEncode(Password, 'Password');
  E := nil;
  Enter;
  try
    R := BrisoltLib.Login(FHandle, PAnsiChar(Encoded));
    if (R <> 0) and (R <> 2) then
      E := ErrorAfter('Login', R, 'login failed');
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
  Result := TBrisoltLoginOutcome(R);
end;

function TBrisoltSession.OtpType: TBrisoltOtpType;
var
  R: Integer;
  E: EBrisoltError;
begin
  E := nil;
  Enter;
  try
    R := BrisoltLib.GetUserOTPType(FHandle);
    if R < 0 then
      E := ErrorAfter('GetUserOTPType', R, 'no contacts');
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
  Result := TBrisoltOtpType(R);
end;

procedure TBrisoltSession.SendOtp(Channel: TBrisoltOtpChannel; const Contact: UnicodeString);
var
  Encoded: RawByteString;
  E: EBrisoltError;
begin
  Encoded := BrisoltEncode(Contact, 'Contact');
  E := nil;
  Enter;
  try
    if BrisoltLib.SendOTP(FHandle, Ord(Channel), PAnsiChar(Encoded)) <> 0 then
      E := ErrorAfter('SendOTP', -1, 'not sent');
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
end;

procedure TBrisoltSession.CheckOtp(const Code: UnicodeString);
var
  Encoded: RawByteString;
  E: EBrisoltError;
begin
  Encoded := BrisoltEncode(Code, 'Code');
  E := nil;
  Enter;
  try
    if BrisoltLib.CheckOTP(FHandle, PAnsiChar(Encoded)) <> 0 then
      E := ErrorAfter('CheckOTP', -1, 'not accepted');
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
end;

function TBrisoltSession.CertificateState: TBrisoltCertificateState;
var
  R: Integer;
  E: EBrisoltError;
begin
  E := nil;
  Enter;
  try
    R := BrisoltLib.CorvaneQueryState(FHandle);
    if R < 0 then
      E := ErrorAfter('CorvaneQueryState', R, 'the component found a certificate with an empty serial number');
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
  Result := TBrisoltCertificateState(R);
end;

procedure TBrisoltSession.CorvaneInvoke(const Operation: UnicodeString);
var
  Encoded: RawByteString;
  E: EBrisoltError;
begin
  Encoded := BrisoltEncode(Operation, 'Operation');
  E := nil;
  Enter;
  try
    if BrisoltLib.CorvaneInvoke(FHandle, PAnsiChar(Encoded)) <> 0 then
      E := ErrorAfter('CorvaneInvoke', -1, 'not done');
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
end;

function ReadCertificate(H: BrisoltHandle): TBrisoltCertificate;
begin
  { Copied at once: each text stays valid only until its field changes. }
  Result.SerialNumber := BrisoltDecode(GetSN(H));
  Result.CommonName := BrisoltDecode(GetCN(H));
  Result.NotBefore := BrisoltDecode(GetNTB(H));
  Result.NotAfter := BrisoltDecode(GetNTA(H));
end;

function TBrisoltSession.SelectSigner: TBrisoltCertificate;
var
  E: EBrisoltError;
begin
  E := nil;
  Enter;
  try
    if BrisoltLib.SelectSignerEx(FHandle) <> 0 then
      E := ErrorAfter('SelectSignerEx', -1, 'no certificate selected')
    else
      Result := ReadCertificate(FHandle);
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
end;

procedure TBrisoltSession.OpenCert;
var
  E: EBrisoltError;
begin
  E := nil;
  Enter;
  try
    if BrisoltLib.OpenCert(FHandle) <> 0 then
      E := ErrorAfter('OpenCert', -1, 'not done');
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
end;

function TBrisoltSession.Sign(Pkcs7: Boolean; const Data: UnicodeString; Capacity: Cardinal): RawByteString;
const
  Names: array[Boolean] of string = ('SignPkcs1', 'SignPkcs7');
var
  Encoded: RawByteString;
  Buffer: array of Byte;
  Size, Length_: Cardinal;
  R: Integer;
  E: EBrisoltError;
begin
  Encoded := BrisoltEncode(Data, 'Data');
  Size := Capacity;
  if Size = 0 then
    Size := BrisoltSignatureCapacity;
  repeat
    SetLength(Buffer, Size);
    Length_ := Size;
    E := nil;
    Enter;
    try
      if Pkcs7 then
        R := BrisoltLib.SignPkcs7(FHandle, PAnsiChar(Encoded), @Buffer[0], @Length_)
      else
        R := BrisoltLib.SignPkcs1(FHandle, PAnsiChar(Encoded), @Buffer[0], @Length_);
      if (R <> 0) and (R <> 1) then
        E := ErrorAfter(Names[Pkcs7], R, 'the component returned an empty signature');
    finally
      Leave;
    end;
    if E <> nil then
      raise E;
    if R = 0 then
    begin
      { Base64 text without a terminating zero: exactly Length_ bytes. }
      SetString(Result, PAnsiChar(@Buffer[0]), Length_);
      Exit;
    end;
    if Size >= BrisoltSignatureCapacityLimit then
      raise EBrisoltError.CreateFromText(Names[Pkcs7], R, '', 'the signature is larger than the largest buffer');
    if Size > BrisoltSignatureCapacityLimit div 2 then
      Size := BrisoltSignatureCapacityLimit
    else
      Size := 2 * Size;
  until False;
end;

function TBrisoltSession.SignPkcs1(const Data: UnicodeString; Capacity: Cardinal): RawByteString;
begin
  Result := Sign(False, Data, Capacity);
end;

function TBrisoltSession.SignPkcs7(const Data: UnicodeString; Capacity: Cardinal): RawByteString;
begin
  Result := Sign(True, Data, Capacity);
end;

function TBrisoltSession.MidWebUrl: UnicodeString;
var
  E: EBrisoltError;
begin
  E := nil;
  Enter;
  try
    Result := BrisoltDecode(BrisoltLib.GetMIDwebURL(FHandle));
    if Result = '' then
      E := ErrorAfter('GetMIDwebURL', 0, 'no address built');
  finally
    Leave;
  end;
  if E <> nil then
    raise E;
end;

function TBrisoltSession.UserPhone: UnicodeString;
begin
  Enter;
  try
    Result := BrisoltDecode(BrisoltLib.GetUserPhone(FHandle));
  finally
    Leave;
  end;
end;

function TBrisoltSession.UserEmail: UnicodeString;
begin
  Enter;
  try
    Result := BrisoltDecode(BrisoltLib.GetUserEmail(FHandle));
  finally
    Leave;
  end;
end;

function TBrisoltSession.Certificate: TBrisoltCertificate;
begin
  Enter;
  try
    Result := ReadCertificate(FHandle);
  finally
    Leave;
  end;
end;

function TBrisoltSession.SessionId: UnicodeString;
begin
  Enter;
  try
    Result := DecodeUtf8(BrisoltLib.GetSession(FHandle));
  finally
    Leave;
  end;
end;

function TBrisoltSession.ErrorText: UnicodeString;
begin
  Enter;
  try
    Result := BrisoltDecode(BrisoltLib.GetErrorMsg(FHandle));
  finally
    Leave;
  end;
end;

procedure FreeSessions;
var
  I: Integer;
begin
  { The library's sessions live on until the process ends; only the unit's objects go. }
  for I := 0 to High(Sessions) do
    Sessions[I].Free;
  Sessions := nil;
end;

initialization
  ProcessGate := TMultiReadExclusiveWriteSynchronizer.Create;

finalization
  FreeSessions;
  ProcessGate.Free;

end.
