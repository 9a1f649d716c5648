#pragma once
/* Crash reporting: reports of crashes, hangs and captured events, kept in a database folder and
   sent over HTTPS to the service the DSN names while the user's consent allows it. */
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sentry_options_s sentry_options_t;
typedef struct sentry_value_s { void *_node; } sentry_value_t;   /* a null node is the null value */
typedef struct sentry_uuid_s { char bytes[16]; } sentry_uuid_t;  /* all zero: nothing was captured */

typedef enum sentry_level_e {
   SENTRY_LEVEL_DEBUG = -1,
   SENTRY_LEVEL_INFO = 0,
   SENTRY_LEVEL_WARNING = 1,
   SENTRY_LEVEL_ERROR = 2,
   SENTRY_LEVEL_FATAL = 3,
} sentry_level_t;

typedef void (*sentry_logger_function_t)(sentry_level_t level, const char *message, va_list args, void *userdata);

/* Options: made by sentry_options_new, owned by sentry_init from then on. Paths are UTF-8. */
sentry_options_t *sentry_options_new(void);
void sentry_options_set_dsn(sentry_options_t *opts, const char *dsn);          /* "https://<key>@<host>/<project>" */
void sentry_options_set_release(sentry_options_t *opts, const char *release);
void sentry_options_set_environment(sentry_options_t *opts, const char *environment);
void sentry_options_set_database_path(sentry_options_t *opts, const char *path);
void sentry_options_add_attachment(sentry_options_t *opts, const char *path);  /* copied into every report as it stands */
void sentry_options_set_require_user_consent(sentry_options_t *opts, int value);
void sentry_options_set_shutdown_timeout(sentry_options_t *opts, uint64_t timeout_ms); /* default 2000 */
void sentry_options_set_max_breadcrumbs(sentry_options_t *opts, size_t max);
void sentry_options_set_debug(sentry_options_t *opts, int debug);
void sentry_options_set_logger(sentry_options_t *opts, sentry_logger_function_t func, void *userdata);
void sentry_options_set_cache_keep(sentry_options_t *opts, int value);         /* 1: reports that cannot go yet stay */
void sentry_options_set_send_retry(sentry_options_t *opts, int value);         /* 1: a refused send stays for a retry */
void sentry_options_set_hang_detection(sentry_options_t *opts, int enabled);
void sentry_options_set_hang_timeout(sentry_options_t *opts, uint64_t timeout_ms); /* at least 1000 */

/* Lifecycle. */
int sentry_init(sentry_options_t *opts);                                       /* 0 on success */
int sentry_close(void);
int sentry_flush(uint64_t timeout_ms);                                         /* 0 once nothing is left to send */
int sentry_get_crashed_last_run(void);                                         /* 1, 0, or -1 before init */

/* Hang detection: the first heartbeat fixes the watched thread; a suspend lasts until the next one. */
void sentry_hang_heartbeat(void);
void sentry_hang_suspend(void);

/* Consent, kept in the database's "user-consent" file. */
void sentry_user_consent_reset(void);
void sentry_user_consent_give(void);
void sentry_user_consent_revoke(void);

/* Scope of every later report. */
void sentry_set_tag(const char *key, const char *value);
void sentry_set_user(sentry_value_t user);                                     /* takes the value */

/* Values and events; a value handed to a setter or a capture belongs to it. */
sentry_value_t sentry_value_new_object(void);
sentry_value_t sentry_value_new_string(const char *value);
sentry_value_t sentry_value_new_bool(int value);
int sentry_value_set_by_key(sentry_value_t value, const char *key, sentry_value_t v); /* 0 on success */
sentry_value_t sentry_value_new_event(void);
sentry_value_t sentry_value_new_exception(const char *type, const char *value);
void sentry_value_set_stacktrace(sentry_value_t value, void **ips, size_t len);   /* null and 0: the current stack */
void sentry_event_add_exception(sentry_value_t event, sentry_value_t exception);
sentry_uuid_t sentry_capture_event(sentry_value_t event);

#ifdef __cplusplus
}
#endif
