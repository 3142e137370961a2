// Code page 950 (Traditional Chinese, Big5) both ways: the library's texts are Big5 bytes on
// every platform this binding serves.
//
// Encoding is strict. A character that code page 950 lacks (an emoji, a Korean syllable, an
// accented Latin letter) is an ArgumentException before the library is called, never a "?" or a
// best-fit substitute: a signature over a substituted text would be a signature over something
// the customer never saw. A NUL character is refused too, since the library would read the text
// only up to it.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Brisolt
{
    public static class Cp950
    {
        public const int CodePage = 950;

        static readonly object made = new object();
        static Encoding strict;

        /// <summary>Code page 950 with an exception for every character it lacks.</summary>
        /// <exception cref="NotSupportedException">The runtime has no code page 950.</exception>
        public static Encoding Strict
        {
            get
            {
                lock (made)
                {
                    if (strict == null) strict = MakeEncoding();
                    return strict;
                }
            }
        }

        static Encoding MakeEncoding()
        {
#if NET6_0_OR_GREATER
            // .NET 6 and later ship only UTF-8, UTF-16 and Latin-1 by default; the Windows code
            // pages come from this provider (part of the shared framework).
            Encoding.RegisterProvider(CodePagesEncodingProvider.Instance);
#endif
            try
            {
                return Encoding.GetEncoding(CodePage, EncoderFallback.ExceptionFallback,
                                            new DecoderReplacementFallback("\uFFFD"));
            }
            catch (Exception e)
            {
                if (!(e is ArgumentException || e is NotSupportedException)) throw;
                throw new NotSupportedException(
                    "code page 950 is not available in this runtime. On Mono install the I18N.CJK " +
                    "assembly (Debian and Ubuntu: libmono-i18n-cjk4.0-cil); on .NET 6 or later " +
                    "build with a target that defines NET6_0_OR_GREATER", e);
            }
        }

        /// <summary>The text as zero-terminated code page 950 bytes; null stays null (the
        /// library reads a null text as the empty text).</summary>
        /// <exception cref="ArgumentException">The text holds a NUL, a character that code
        /// page 950 cannot represent, or one whose bytes decode to another character.</exception>
        public static byte[] Encode(string text, string argumentName)
        {
            if (text == null) return null;
            int nul = text.IndexOf('\0');
            if (nul >= 0)
                throw new ArgumentException(argumentName + " holds a NUL character at index " + nul +
                                            "; the library would stop reading there", argumentName);
            byte[] bytes;
            try
            {
                bytes = Strict.GetBytes(text);
            }
            catch (EncoderFallbackException e)
            {
                int index = e.Index;
                string shown = e.CharUnknownHigh != '\0'
                    ? char.ConvertFromUtf32(char.ConvertToUtf32(e.CharUnknownHigh, e.CharUnknownLow))
                    : e.CharUnknown.ToString();
                int codePoint = char.ConvertToUtf32(shown, 0);
                throw new ArgumentException(string.Format(
                    "{0} holds the character '{1}' (U+{2:X4}) at index {3}, which code page 950 " +
                    "cannot represent; nothing was sent", argumentName, shown, codePoint, index),
                    argumentName, e);
            }
            // Some code page 950 encoders map a character one way onto another (the yen sign onto
            // the full-width yen sign, A244): valid bytes, but of another text, which the library
            // would sign or send with success. Only bytes that decode back to the text go out.
            if (Strict.GetString(bytes) != text) RefuseFirstChangedCharacter(text, argumentName);
            byte[] terminated = new byte[bytes.Length + 1];
            Buffer.BlockCopy(bytes, 0, terminated, 0, bytes.Length);
            return terminated;
        }

        static void RefuseFirstChangedCharacter(string text, string argumentName)
        {
            for (int index = 0; index < text.Length; index++)
            {
                int length = char.IsHighSurrogate(text[index]) && index + 1 < text.Length ? 2 : 1;
                string shown = text.Substring(index, length);
                string back = Strict.GetString(Strict.GetBytes(shown));
                if (back != shown)
                    throw new ArgumentException(string.Format(
                        "{0} holds the character '{1}' (U+{2:X4}) at index {3}, which code page 950 " +
                        "gives back as '{4}'; nothing was sent", argumentName, shown,
                        char.ConvertToUtf32(shown, 0), index, back), argumentName);
                index += length - 1;
            }
            // Each character comes back, the whole text does not: refuse it all the same.
            throw new ArgumentException(argumentName + " does not come back from code page 950 as " +
                                        "the same text at index 0; nothing was sent", argumentName);
        }

        /// <summary>Copies the zero-terminated code page 950 text at <paramref name="text"/> at
        /// once and decodes it. The memory stays the library's: it is never freed here.</summary>
        public static string Decode(IntPtr text)
        {
            byte[] bytes = Copy(text);
            return Decode(bytes, bytes.Length);
        }

        /// <summary>The bytes of the zero-terminated text at <paramref name="text"/>, copied.</summary>
        public static byte[] Copy(IntPtr text)
        {
            if (text == IntPtr.Zero) return new byte[0];
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0) length++;
            byte[] bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return bytes;
        }

        public static string Decode(byte[] bytes, int count)
        {
            return Strict.GetString(bytes, 0, count);
        }
    }
}
