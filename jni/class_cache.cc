/*
 * Looks up the Java classes, fields and methods that the native code needs and publishes them as
 * one table for the process. JNI_OnLoad allocates the table, FillClassCache fills it through a
 * Resolver, and only a fill with all its required entries is stored in g_class_cache, where
 * GetClassCache reads it. The Resolver carries a success flag and the name of the latest class
 * from one lookup to the next, so a class must be looked up before its members. A failed fill
 * releases its global references before the load is refused.
 */
#include "jni/class_cache.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "absl/strings/str_cat.h"
#include "util/log.h"

namespace rectifier {
namespace {

// A JNI type descriptor: slashes separate the packages, and the dollar sign joins the nested enum
// to its outer class.
constexpr char kEnumSignature[] =
    "Lcom/tessro/mirvane/scanner/rectifier/ImageEnhancement$Method;";
constexpr char kImageDataInitSignature[] =
    "([BIIILcom/tessro/mirvane/scanner/rectifier/ImageEnhancement$Method;)V";
constexpr char kRectifiedPageInitSignature[] =
    "(IIZLcom/tessro/mirvane/scanner/rectifier/ImageEnhancement$Method;)V";
// The adjacent literals join into one descriptor, whose order must match the Java constructor's
// parameters exactly. [F is a float array, Z a boolean, and the closing V the void return that JNI
// gives constructors.
constexpr char kScanResultInitSignature[] =
    "(ILjava/lang/String;Ljava/lang/String;ZFF[FIIIIIIIZ"
    "Lcom/tessro/mirvane/scanner/rectifier/ImageEnhancement$Method;Z[Ljava/lang/String;)V";
constexpr char kQuadrilateralInitSignature[] =
    "([Lcom/tessro/mirvane/scanner/rectifier/Line;"
    "[Lcom/tessro/mirvane/scanner/rectifier/Line;"
    "[Lcom/tessro/mirvane/scanner/rectifier/Line;"
    "[Lcom/tessro/mirvane/scanner/rectifier/Line;II)V";

std::atomic<const ClassCache*> g_class_cache{nullptr};

// Resolves one lookup after another; after the first failure the rest do
// nothing, so that the fill reads as a plain list of the members.
class Resolver {
 public:
  explicit Resolver(JNIEnv* env) : env_(env) {}

  bool ok() const { return ok_; }

  void Class(const char* stored_name, jclass* out) { Class(stored_name, kRequired, out); }
  void Field(jclass clazz, const char* name, const char* signature, jfieldID* out) {
    Field(clazz, name, signature, kRequired, out);
  }
  // Clears the entry before the early return, so that a skipped lookup leaves null.
  // GetStaticFieldID also initialises the class, so an exception thrown by its static initialiser
  // counts as a failed lookup.
  void StaticField(jclass clazz, const char* name, const char* signature, jfieldID* out) {
    *out = nullptr;
    if (!ok_ || clazz == nullptr) return;
    *out = env_->GetStaticFieldID(clazz, name, signature);
    Failed(*out, Member("static field", name, signature), kRequired);
  }
  void Method(jclass clazz, const char* name, const char* signature, jmethodID* out) {
    Method(clazz, name, signature, kRequired, out);
  }

  // The members added since the first Java side: an app's older copy of the
  // classes lacks them, and only the calls that need them are refused. Those
  // of a class that is absent are absent too.
  void OptionalClass(const char* stored_name, jclass* out) {
    Class(stored_name, kOptional, out);
  }
  void OptionalField(jclass clazz, const char* name, const char* signature, jfieldID* out) {
    Field(clazz, name, signature, kOptional, out);
  }
  void OptionalMethod(jclass clazz, const char* name, const char* signature, jmethodID* out) {
    Method(clazz, name, signature, kOptional, out);
  }

 private:
  static constexpr bool kRequired = true;
  static constexpr bool kOptional = false;

  // `stored_name` has '_' where the JNI class name has '/', as in the native
  // method names; no class of ours has a real '_'.
  void Class(const char* stored_name, bool required, jclass* out) {
    *out = nullptr;
    if (!ok_) return;
    std::string name = stored_name;
    std::replace(name.begin(), name.end(), '_', '/');
    // Kept for the messages of the member lookups that follow, which therefore have to come before
    // the next class is looked up.
    current_class_ = name;
    jclass local = env_->FindClass(name.c_str());
    if (Failed(local, absl::StrCat("class ", name), required)) return;
    *out = static_cast<jclass>(env_->NewGlobalRef(local));
    // Only the global reference outlasts JNI_OnLoad; by keeping the class loaded it also keeps its
    // field and method IDs valid.
    env_->DeleteLocalRef(local);
    // Out of memory is no missing member: the load fails whatever the class.
    Failed(*out, absl::StrCat("global reference to class ", name), kRequired);
  }

  void Field(jclass clazz, const char* name, const char* signature, bool required,
             jfieldID* out) {
    *out = nullptr;
    // With ok_ still set, a null class is an absent optional one. GetFieldID must not be given
    // null, and the absence was already logged for the class, so its members are skipped silently.
    if (!ok_ || clazz == nullptr) return;
    *out = env_->GetFieldID(clazz, name, signature);
    Failed(*out, Member("field", name, signature), required);
  }

  void Method(jclass clazz, const char* name, const char* signature, bool required,
              jmethodID* out) {
    *out = nullptr;
    if (!ok_ || clazz == nullptr) return;
    *out = env_->GetMethodID(clazz, name, signature);
    Failed(*out, Member("method", name, signature), required);
  }

  std::string Member(const char* kind, const char* name,
                     const char* signature) const {
    return absl::StrCat(kind, " ", current_class_, ".", name, " ", signature);
  }

  // A failed lookup leaves an exception pending, which must go before any
  // further JNI call. A missing optional member is recorded as absent (null).
  bool Failed(const void* handle, const std::string& what, bool required) {
    bool pending = env_->ExceptionCheck();
    if (pending) env_->ExceptionClear();
    // Success takes both a handle and no exception; either sign of trouble alone counts as a
    // failure.
    if (handle != nullptr && !pending) return false;
    // True makes the caller give up on this entry, while ok_ stays set and the fill goes on.
    if (!required) {
      RECTIFIER_LOG(Info, absl::StrCat("JNI_OnLoad: the Java side lacks ", what,
                                       "; the calls that need it are unsupported"));
      return true;
    }
    RECTIFIER_LOG(Error, absl::StrCat("JNI_OnLoad: the Java side lacks ", what,
                                      "; the library refuses to load"));
    // Turns each later lookup into a no-op, so the log names just the first required entry that is
    // missing.
    ok_ = false;
    return true;
  }

  JNIEnv* env_;
  bool ok_ = true;
  std::string current_class_;
};

// Field and method IDs are not references and need no release. The list names each jclass entry of
// ClassCache; a class added there must be added here too, or a refused load leaks its reference.
void DeleteClassRefs(JNIEnv* env, ClassCache* cache) {
  for (jclass* clazz :
       {&cache->pointFClass, &cache->methodClass, &cache->imageDataClass,
        &cache->lineClass, &cache->quadrilateralClass, &cache->cancellationClass,
        &cache->rectifiedPageClass, &cache->jpegInfoClass, &cache->scanResultClass,
        &cache->cancellationSignalClass}) {
    if (*clazz != nullptr) env->DeleteGlobalRef(*clazz);
    *clazz = nullptr;
  }
}

}  // namespace

// The acquire load pairs with the release store in JNI_OnLoad: a thread that sees the pointer also
// sees the entries written before it.
const ClassCache* GetClassCache() {
  return g_class_cache.load(std::memory_order_acquire);
}

// Starts by clearing the table, so `c` must not hold references that still have to be deleted. The
// lookups go class by class, because members are resolved on the handle stored just before them.
bool FillClassCache(JNIEnv* env, ClassCache* c) {
  *c = ClassCache{};
  Resolver r(env);

  r.Class("android_graphics_PointF", &c->pointFClass);
  r.Field(c->pointFClass, "x", "F", &c->pointFX);
  r.Field(c->pointFClass, "y", "F", &c->pointFY);
  r.Method(c->pointFClass, "<init>", "(FF)V", &c->pointFInit);

  // Only underscores are replaced, so the dollar sign of the nested class passes through
  // unchanged.
  r.Class("com_tessro_mirvane_scanner_rectifier_ImageEnhancement$Method",
          &c->methodClass);
  // An enum's constants are static fields whose type is the enum itself.
  r.StaticField(c->methodClass, "NONE", kEnumSignature, &c->methodNone);
  r.StaticField(c->methodClass, "AUTO", kEnumSignature, &c->methodAuto);
  r.StaticField(c->methodClass, "OPTIMIZE_FOR_COLOR", kEnumSignature,
                &c->methodOptimizeForColor);
  r.StaticField(c->methodClass, "OPTIMIZE_FOR_BW", kEnumSignature,
                &c->methodOptimizeForBw);
  r.StaticField(c->methodClass, "OPTIMIZE_FOR_COLOR_DRAWING", kEnumSignature,
                &c->methodOptimizeForColorDrawing);
  r.Method(c->methodClass, "name", "()Ljava/lang/String;", &c->methodName);

  r.Class("com_tessro_mirvane_scanner_rectifier_ImageData",
          &c->imageDataClass);
  r.Field(c->imageDataClass, "data", "[B", &c->imageDataData);
  r.Field(c->imageDataClass, "format", "I", &c->imageDataFormat);
  r.Field(c->imageDataClass, "width", "I", &c->imageDataWidth);
  r.Field(c->imageDataClass, "height", "I", &c->imageDataHeight);
  r.Field(c->imageDataClass, "enhancementMethod", kEnumSignature,
          &c->imageDataEnhancementMethod);
  r.Method(c->imageDataClass, "<init>", kImageDataInitSignature,
           &c->imageDataInit);
  r.OptionalField(c->imageDataClass, "buffer", "Ljava/nio/ByteBuffer;", &c->imageDataBuffer);
  r.OptionalField(c->imageDataClass, "rowStride", "I", &c->imageDataRowStride);

  r.Class("com_tessro_mirvane_scanner_rectifier_Line", &c->lineClass);
  r.Method(c->lineClass, "<init>", "(FFFF)V", &c->lineInit);

  r.OptionalClass("com_tessro_mirvane_scanner_rectifier_Cancellation", &c->cancellationClass);
  r.OptionalField(c->cancellationClass, "cancelled", "Z", &c->cancellationCancelled);

  r.OptionalClass("com_tessro_mirvane_scanner_rectifier_RectifiedPage", &c->rectifiedPageClass);
  r.OptionalMethod(c->rectifiedPageClass, "<init>", kRectifiedPageInitSignature,
           &c->rectifiedPageInit);

  r.Class("com_tessro_mirvane_scanner_rectifier_Quadrilateral",
          &c->quadrilateralClass);
  r.Method(c->quadrilateralClass, "<init>", kQuadrilateralInitSignature,
           &c->quadrilateralInit);
  r.Method(c->quadrilateralClass, "getVertices", "()[Landroid/graphics/PointF;",
           &c->quadrilateralGetVertices);
  r.Method(c->quadrilateralClass, "getRefWidth", "()I",
           &c->quadrilateralGetRefWidth);
  r.Method(c->quadrilateralClass, "getRefHeight", "()I",
           &c->quadrilateralGetRefHeight);
  r.OptionalField(c->quadrilateralClass, "documentFound", "Z", &c->quadrilateralDocumentFound);
  r.OptionalField(c->quadrilateralClass, "score", "F", &c->quadrilateralScore);
  r.OptionalField(c->quadrilateralClass, "confidence", "F", &c->quadrilateralConfidence);
  r.OptionalField(c->quadrilateralClass, "fieldOfView", "F", &c->quadrilateralFieldOfView);

  r.OptionalClass("com_tessro_mirvane_scanner_rectifier_JpegInfo", &c->jpegInfoClass);
  r.OptionalMethod(c->jpegInfoClass, "<init>", "(IIIF)V", &c->jpegInfoInit);

  r.OptionalClass("com_tessro_mirvane_scanner_rectifier_ScanResult", &c->scanResultClass);
  r.OptionalMethod(c->scanResultClass, "<init>", kScanResultInitSignature, &c->scanResultInit);

  // A platform class, so its presence says nothing about the age of the app's own classes.
  r.OptionalClass("android_os_CancellationSignal", &c->cancellationSignalClass);
  r.OptionalMethod(c->cancellationSignalClass, "isCanceled", "()Z",
                   &c->cancellationSignalIsCanceled);

  // Releases the classes found before the failure; the reset then clears the IDs too, so a refused
  // fill hands back no entry.
  if (!r.ok()) {
    DeleteClassRefs(env, c);
    *c = ClassCache{};
  }
  return r.ok();
}

}  // namespace rectifier

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  JNIEnv* env = nullptr;
  // GetEnv fails when the calling thread is not attached to the VM or the VM does not support JNI
  // 1.6.
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
    return JNI_ERR;
  }
  if (rectifier::GetClassCache() != nullptr) return JNI_VERSION_1_6;
  auto* cache = new rectifier::ClassCache;
  if (!rectifier::FillClassCache(env, cache)) {
    // The table was not published and the fill has already released its references, so just the
    // struct is left to free.
    delete cache;
    return JNI_ERR;
  }
  // Lives to the end of the process: natives on any thread may read it.
  rectifier::g_class_cache.store(cache, std::memory_order_release);
  return JNI_VERSION_1_6;
}
