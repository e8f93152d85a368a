// The Java runtime's charset as a filter, for codeset_oracle_test.py:
//   java JavaCharset.java <charset> decode   bytes of the charset on stdin -> UTF-8 (U+FFFD for an error)
//   java JavaCharset.java <charset> encode   UTF-8 on stdin -> bytes of the charset ("?" for a character
//                                            it lacks)
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.nio.charset.StandardCharsets;

public class JavaCharset {
    public static void main(String[] args) throws IOException {
        Charset cs = Charset.forName(args[0]);
        byte[] in = System.in.readAllBytes();
        byte[] out = args[1].equals("decode") ? new String(in, cs).getBytes(StandardCharsets.UTF_8)
                                              : new String(in, StandardCharsets.UTF_8).getBytes(cs);
        System.out.write(out);
        System.out.flush();
    }
}
