# brimlow_smtp_tls_mode(<value> <out_var> <context>)
# Maps a BRIMLOW_SMTP_TLS value to the SmtpTlsMode enumerator the build bakes in, and
# refuses anything else at configure time.
function(brimlow_smtp_tls_mode value out_var context)
  if(value STREQUAL "off")
    set(mode kOff)
  elseif(value STREQUAL "starttls")
    set(mode kStartTls)
  elseif(value STREQUAL "tls")
    set(mode kTls)
  else()
    message(FATAL_ERROR "${context}: BRIMLOW_SMTP_TLS must be off, starttls or tls, got '${value}' "
                        "(starttls: STARTTLS, usually port 587; tls: TLS from the first byte, "
                        "usually port 465; off: plain text, only for a relay on a trusted network)")
  endif()
  set(${out_var} ${mode} PARENT_SCOPE)
endfunction()
