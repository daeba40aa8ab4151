// mbedTLS build configuration of the media transport.
// For now the library's own default configuration; the DTLS endpoint narrows it.
#pragma once
#include "mbedtls/mbedtls_config.h"
