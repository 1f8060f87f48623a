package androidx.annotation;

import java.lang.annotation.Documented;
import java.lang.annotation.ElementType;
import java.lang.annotation.Retention;
import java.lang.annotation.RetentionPolicy;
import java.lang.annotation.Target;

/**
 * Desktop stand-in for the AndroidX annotation of the same name, so that the library's classes
 * compile without the Android build tools. Same name, retention and targets, which is all that
 * Kotlin and lint read; never packaged: an app gets the real one from androidx.annotation.
 * Marks a parameter, field or method return value that can never be null.
 */
@Documented
@Retention(RetentionPolicy.CLASS)
@Target({
  ElementType.METHOD,
  ElementType.PARAMETER,
  ElementType.FIELD,
  ElementType.LOCAL_VARIABLE,
  ElementType.ANNOTATION_TYPE,
  ElementType.PACKAGE
})
public @interface NonNull {}
