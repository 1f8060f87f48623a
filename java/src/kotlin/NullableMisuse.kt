// Must not compile: each line marked "nullable" uses a result that may be null as if it were
// not, or passes null where none is allowed. The check wants an error on exactly those lines.
import com.tessro.mirvane.scanner.rectifier.ImageData
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement
import com.tessro.mirvane.scanner.rectifier.QuadDetector

fun misuse(photo: String, frame: ImageData) {
    val width: Int = QuadDetector.extractQuadsInFile(photo, 8).refWidth // nullable
    val found = QuadDetector.extractQuads(frame).isDocumentFound // nullable
    val orientation = QuadDetector.readJpegInfo(photo).orientation // nullable
    val quad = QuadDetector.extractQuadsInFile(photo, 8)!!
    val applied: ImageEnhancement.Method = quad.rectifyJpeg(photo, "page.jpg", ImageEnhancement.Method.AUTO, 90) // nullable
    val bytes = frame.data.size // nullable
    ImageData.fromNv21(null, 640, 480) // nullable
    quad.rectifyJpeg(photo, null, ImageEnhancement.Method.AUTO, 90) // nullable
    println("$width $found $orientation $applied $bytes")
}
