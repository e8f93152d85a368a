// Prints what the Java runtime's GB18030 charset does with every code of GB 18030, for
// tools/gen_gb18030_tab.py and the oracle tests, which check it and build the tables from it.
// Run as a source file: java tools/Gb18030Reference.java
//
// Lines written, in this order:
//   cell LLTT UUUU     each two-byte code in byte order and the code point it decodes to ("-": an error)
//   four N UUUU        each four-byte code of linear number N from 0 to the last code of 84 31 A4 39
//                      (39419) and its code point ("-": an error)
//   enc UUUU HEX       each scalar value U+0080-U+FFFF and the bytes it encodes to ("-": an error)
//   gap N M            of the N four-byte codes between 84 31 A4 39 and 90 30 81 30, M decode to an error
//   supplementary N M  of the N scalar values U+10000-U+10FFFF, M decode from and encode to the code of
//                      linear number 189000 + (u - 0x10000)
//   beyond N M         of the N four-byte codes after U+10FFFF's, M decode to an error
//   edition 2022       when A6D9 decodes to U+FE10 and FE59 to U+9FB4 (the 2022 edition's moved cells)
import java.nio.ByteBuffer;
import java.nio.CharBuffer;
import java.nio.charset.CharacterCodingException;
import java.nio.charset.Charset;
import java.nio.charset.CharsetDecoder;
import java.nio.charset.CharsetEncoder;
import java.nio.charset.CodingErrorAction;
import java.io.BufferedWriter;
import java.io.OutputStreamWriter;
import java.io.IOException;

public class Gb18030Reference {
    static final Charset CS = Charset.forName("GB18030");
    static final CharsetDecoder DEC = CS.newDecoder()
        .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);
    static final CharsetEncoder ENC = CS.newEncoder()
        .onMalformedInput(CodingErrorAction.REPORT).onUnmappableCharacter(CodingErrorAction.REPORT);

    // The one code point the bytes decode to, -1 for an error or for more than one character.
    static int decode(byte[] b) {
        try {
            String s = DEC.reset().decode(ByteBuffer.wrap(b)).toString();
            return s.codePointCount(0, s.length()) == 1 ? s.codePointAt(0) : -1;
        } catch (CharacterCodingException e) {
            return -1;
        }
    }

    static byte[] encode(int cp) {
        try {
            ByteBuffer bb = ENC.reset().encode(CharBuffer.wrap(Character.toChars(cp)));
            byte[] out = new byte[bb.remaining()];
            bb.get(out);
            return out;
        } catch (CharacterCodingException e) {
            return null;
        }
    }

    static byte[] fourByte(int linear) {
        return new byte[] {(byte) (0x81 + linear / 12600), (byte) (0x30 + linear / 1260 % 10),
                           (byte) (0x81 + linear / 10 % 126), (byte) (0x30 + linear % 10)};
    }

    static String point(int cp) {
        return cp < 0 ? "-" : String.format("%04X", cp);
    }

    public static void main(String[] args) throws IOException {
        BufferedWriter out = new BufferedWriter(new OutputStreamWriter(System.out, "US-ASCII"), 1 << 16);
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail)
                if (trail != 0x7F)
                    out.write(String.format("cell %02X%02X %s\n", lead, trail,
                                            point(decode(new byte[] {(byte) lead, (byte) trail}))));
        final int bmpLast = 39419, supplementary = 189000, linearEnd = 126 * 10 * 126 * 10;
        for (int n = 0; n <= bmpLast; ++n)
            out.write("four " + n + " " + point(decode(fourByte(n))) + "\n");
        for (int cp = 0x80; cp <= 0xFFFF; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            byte[] b = encode(cp);
            StringBuilder hex = new StringBuilder();
            if (b == null)
                hex.append('-');
            else
                for (byte x : b)
                    hex.append(String.format("%02X", x & 0xFF));
            out.write(String.format("enc %04X %s\n", cp, hex));
        }
        int illegal = 0;
        for (int n = bmpLast + 1; n < supplementary; ++n)
            illegal += decode(fourByte(n)) < 0 ? 1 : 0;
        out.write("gap " + (supplementary - bmpLast - 1) + " " + illegal + "\n");
        int linear = 0;
        for (int cp = 0x10000; cp <= 0x10FFFF; ++cp) {
            byte[] want = fourByte(supplementary + cp - 0x10000);
            linear += decode(want) == cp && java.util.Arrays.equals(encode(cp), want) ? 1 : 0;
        }
        out.write("supplementary " + (0x110000 - 0x10000) + " " + linear + "\n");
        illegal = 0;
        for (int n = supplementary + 0x100000; n < linearEnd; ++n)
            illegal += decode(fourByte(n)) < 0 ? 1 : 0;
        out.write("beyond " + (linearEnd - supplementary - 0x100000) + " " + illegal + "\n");
        if (decode(new byte[] {(byte) 0xA6, (byte) 0xD9}) == 0xFE10 &&
            decode(new byte[] {(byte) 0xFE, (byte) 0x59}) == 0x9FB4)
            out.write("edition 2022\n");
        out.flush();
    }
}
