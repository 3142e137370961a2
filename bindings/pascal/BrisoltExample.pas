{ The whole flow against the sandbox: login, OTP, certificate, signatures, verification address.

    BrisoltExample <library file> [<sandbox data directory> [<output directory>]]

  With the sandbox's data directory the OTP code is read from its outbox; without, it is asked
  for. The output directory receives order.txt (the bytes signed) and pkcs7.b64. }
program BrisoltExample;

{$IFDEF FPC}
  {$MODE DELPHI}
  {$H+}
  {$CODEPAGE UTF8}
{$ENDIF}
{$IFDEF MSWINDOWS}{$APPTYPE CONSOLE}{$ENDIF}

uses
  {$IFDEF UNIX}cthreads,{$ENDIF}
  SysUtils, Classes, BrisoltLib;

const
  Customer = 'A123456789';
  Order: UnicodeString = '委託單：買進 台積電 1000 股';

function CodeFromOutbox(const DataDir: string): UnicodeString;
var
  Lines: TStringList;
  I, At: Integer;
begin
  Result := '';
  Lines := TStringList.Create;
  try
    Lines.LoadFromFile(IncludeTrailingPathDelimiter(DataDir) + 'outbox.txt');
    for I := 0 to Lines.Count - 1 do
      if Pos(' customer=' + Customer + ' ', Lines[I]) > 0 then
      begin
        At := Pos(' code=', Lines[I]);
        if At > 0 then
          Result := UnicodeString(Trim(Copy(Lines[I], At + 6, MaxInt)));
      end;
  finally
    Lines.Free;
  end;
end;

procedure Save(const Path: string; const Bytes: RawByteString);
var
  F: TFileStream;
begin
  F := TFileStream.Create(Path, fmCreate);
  try
    if Bytes <> '' then
      F.WriteBuffer(Bytes[1], Length(Bytes));
  finally
    F.Free;
  end;
end;

var
  Session: TBrisoltSession;
  Code: string;
  State: TBrisoltCertificateState;
  Signer: TBrisoltCertificate;
  Pkcs1, Pkcs7: RawByteString;
begin
  try
    {$IFDEF BRISOLT_DYNAMIC}
    if not BrisoltLoad(ParamStr(1)) then
      raise Exception.Create('cannot load ' + ParamStr(1));
    {$ENDIF}
    BrisoltInitialize('PascalExample/1.0');
    BrisoltSetEnvironment(envTest);  { the sandbox issues test certificates }
    Session := BrisoltSession(Customer);

    if Session.Login('Sandbox-2468') = loPasswordMustChange then
      raise Exception.Create('the password must be changed first');
    WriteLn('logged in');
    if Session.OtpType = otEmail then
      Session.SendOtp(ocEmail, Session.UserEmail)
    else
      Session.SendOtp(ocSms, Session.UserPhone);
    if ParamCount >= 2 then
      Session.CheckOtp(CodeFromOutbox(ParamStr(2)))
    else
    begin
      Write('OTP code: ');
      ReadLn(Code);
      Session.CheckOtp(UnicodeString(Code));
    end;
    WriteLn('OTP confirmed');

    State := Session.CertificateState;
    if State in [csApply, csInvalid] then
      Session.CorvaneInvoke('ApplyCert')
    else if State = csRenew then
      Session.CorvaneInvoke('RenewCert');
    Signer := Session.SelectSigner;
    WriteLn('signer ', UTF8Encode(Signer.SerialNumber), ' ', UTF8Encode(Signer.CommonName),
      ' valid to ', UTF8Encode(Signer.NotAfter));
    Session.OpenCert;

    Pkcs1 := Session.SignPkcs1(Order);
    Pkcs7 := Session.SignPkcs7(Order);
    WriteLn('PKCS#1 ', Length(Pkcs1), ' and PKCS#7 ', Length(Pkcs7), ' characters of base64');
    WriteLn('verification page ', UTF8Encode(Session.MidWebUrl));
    if ParamCount >= 3 then
    begin
      ForceDirectories(ParamStr(3));
      Save(IncludeTrailingPathDelimiter(ParamStr(3)) + 'order.txt', BrisoltEncode(Order, 'Order'));
      Save(IncludeTrailingPathDelimiter(ParamStr(3)) + 'pkcs7.b64', Pkcs7);
    end;
    WriteLn('example: done');
  except
    on E: EBrisoltError do
    begin
      WriteLn('failed: ', E.FunctionName, ': ', E.Message);
      Halt(1);
    end;
    on E: Exception do
    begin
      WriteLn('failed: ', E.Message);
      Halt(1);
    end;
  end;
end.
