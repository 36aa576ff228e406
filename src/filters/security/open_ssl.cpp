#include "filters/security/open_ssl.h"

// The stack macros of OpenSSL's headers call these functions by name. Defined here, and local to the library, they
// reach the loaded libcrypto; the stacks exist only once it is.
extern "C" {

int OPENSSL_sk_num(const OPENSSL_STACK* stack)
{
    return PdfOpenSsl().OPENSSL_sk_num(stack);
}

void* OPENSSL_sk_value(const OPENSSL_STACK* stack, int index)
{
    return PdfOpenSsl().OPENSSL_sk_value(stack, index);
}

OPENSSL_STACK* OPENSSL_sk_new_null()
{
    return PdfOpenSsl().OPENSSL_sk_new_null();
}

void OPENSSL_sk_free(OPENSSL_STACK* stack)
{
    PdfOpenSsl().OPENSSL_sk_free(stack);
}

void OPENSSL_sk_pop_free(OPENSSL_STACK* stack, void (*free)(void*))
{
    PdfOpenSsl().OPENSSL_sk_pop_free(stack, free);
}

int OPENSSL_sk_push(OPENSSL_STACK* stack, const void* data)
{
    return PdfOpenSsl().OPENSSL_sk_push(stack, data);
}
}
