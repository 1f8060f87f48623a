/* Stand-in for the platform header that Abseil's time zone code includes on
   Android: it needs the buffer size only, and looks the function up itself. */
#ifndef RECTIFIER_STAND_IN_SYS_SYSTEM_PROPERTIES_H_
#define RECTIFIER_STAND_IN_SYS_SYSTEM_PROPERTIES_H_

#define PROP_VALUE_MAX 92

#endif
