// Must compile: the same calls with their nullable results checked, and the results that are
// never null used as they are.
import com.tessro.mirvane.scanner.rectifier.ImageData
import com.tessro.mirvane.scanner.rectifier.ImageEnhancement
import com.tessro.mirvane.scanner.rectifier.Orientation
import com.tessro.mirvane.scanner.rectifier.QuadDetector

fun use(photo: String, frame: ImageData): String {
    val quad = QuadDetector.extractQuadsInFile(photo, 8) ?: return "cannot read $photo"
    val found = QuadDetector.extractQuads(frame)?.isDocumentFound ?: false
    val orientation = QuadDetector.readJpegInfo(photo)?.orientation ?: Orientation.NORMAL
    val shown = quad.toDisplayed(orientation)
    val corner = shown.getVertex(0)
    val applied: ImageEnhancement.Method? =
        shown.toRaster(orientation).rectifyJpeg(photo, "page.jpg", ImageEnhancement.Method.AUTO, 90)
    val bytes = frame.data?.size ?: 0
    val pixels: IntArray = ImageData.fromNv21(ByteArray(4), 2, 2).let { it.width * it.height }
        .let { IntArray(it) }
    return "$found $orientation ${corner.x} $applied $bytes ${pixels.size}"
}
