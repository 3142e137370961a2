{ A host built with $H- (string is a short string, as in old Delphi projects): signatures and
  texts of any length reach it whole, since the unit hands them out as RawByteString and
  UnicodeString, never as string.

    ShortStringHost <library file> <component double file> }
program ShortStringHost;

{$MODE DELPHI}
{$H-}
{$CODEPAGE UTF8}

uses
  {$IFDEF UNIX}cthreads,{$ENDIF}
  SysUtils, dynlibs, BrisoltLib;

const
  ChineseOrder: UnicodeString = '委託單：買進 台積電 1000 股';

var
  Double: TLibHandle;
  SetReply: function(entry, utf8: PAnsiChar): Integer; cdecl;
  Failures: Integer = 0;
  Session: TBrisoltSession;
  Signature, Expected, Reply: RawByteString;
  Order: string;  { a short string here }
  Message: UnicodeString;

procedure Expect(Condition: Boolean; const What: string);
begin
  if Condition then
    Exit;
  Inc(Failures);
  WriteLn('FAIL  ', What);
end;

begin
  if ParamCount < 2 then
  begin
    WriteLn('usage: ShortStringHost <library file> <component double file>');
    Halt(2);
  end;
  Expect(SizeOf(string) = 256, 'string is a short string in this program');
  try
    {$IFDEF BRISOLT_DYNAMIC}
    if not BrisoltLoad(ParamStr(1)) then
      raise Exception.Create('cannot load ' + ParamStr(1));
    {$ENDIF}
    BrisoltInitialize('ShortStringHost 1');
    Double := LoadLibrary(ParamStr(2));
    @SetReply := GetProcedureAddress(Double, 'TessaronDouble_SetReply');
    if @SetReply = nil then
      raise Exception.Create('not the component double: ' + ParamStr(2));
    Session := BrisoltSession('short-1');

    { A PKCS#7 signature is some kilobytes of base64: 3000 bytes here. }
    Expected := StringOfChar('M', 3000);
    Reply := '{"errCode":"0","signature":"' + Expected + '"}';
    SetReply('signPkcs7', PAnsiChar(Reply));
    SetReply('signPkcs1', PAnsiChar(Reply));
    Signature := Session.SignPkcs7(ChineseOrder);
    Expect(Length(Signature) = 3000, 'the whole signature: ' + IntToStr(Length(Signature)) + ' bytes');
    Expect(Signature = Expected, 'the signature''s bytes');
    Order := 'buy 2330 x 1000';
    Signature := Session.SignPkcs1(UnicodeString(Order));
    Expect(Length(Signature) = 3000, 'the whole PKCS#1 signature of a short-string text');

    { An error text longer than 255 characters, in the exception and read back. }
    Message := UnicodeString(StringOfChar('x', 400));
    Reply := '{"errCode":"7","errMsg":"' + UTF8Encode(Message) + '"}';
    SetReply('signPkcs7', PAnsiChar(Reply));
    try
      Session.SignPkcs7('order');
      Expect(False, 'a refusal raises');
    except
      on E: EBrisoltError do
      begin
        Expect(E.Detail = Message, 'the whole refusal: ' + IntToStr(Length(E.Detail)) + ' characters');
        Expect(Length(E.Text) = Length('errCode:7;errMsg:SignPkcs7 ') + 400, 'the whole error text');
      end;
    end;
    Expect(Length(Session.ErrorText) = Length('errCode:7;errMsg:SignPkcs7 ') + 400, 'ErrorText whole');
  except
    on E: Exception do
    begin
      Inc(Failures);
      WriteLn('FAIL  ', E.ClassName, ': ', E.Message);
    end;
  end;
  WriteLn('short-string host: ', Failures, ' failed');
  if Failures > 0 then
    Halt(1);
end.
