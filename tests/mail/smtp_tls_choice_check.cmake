# Run with cmake -DVALUE=<value> -P: prints the enumerator BRIMLOW_SMTP_TLS=<value> bakes
# in, or fails the way the configure step does.
include(${CMAKE_CURRENT_LIST_DIR}/../../mail/smtp_tls_choice.cmake)
brimlow_smtp_tls_mode("${VALUE}" mode "mail account")
message(STATUS "BRIMLOW_SMTP_TLS=${VALUE} -> SmtpTlsMode::${mode}")
