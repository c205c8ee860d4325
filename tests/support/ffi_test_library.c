/* A small shared library for the tests of external function calls and of library loading. Functions
   record what they received in globals that the tests read back through dlsym. */
#include <stdint.h>
#include <string.h>

int kv_seen_int;
double kv_seen_double;
int kv_seen_bool;
int kv_seen_array[3];
double kv_seen_doubles[2];
unsigned char kv_seen_bools[2];
uint64_t kv_seen_pointer;
signed char kv_seen_byte;

int kv_no_parameters(void) {
    return 42;
}

int kv_int_double(int a, double b) {
    kv_seen_int = a;
    kv_seen_double = b;
    return a * 2;
}

int kv_bool_value(_Bool b) {
    kv_seen_bool = b;
    return b ? 7 : 8;
}

double kv_double_result(void) {
    return 2.75;
}

double kv_large_double(void) {
    return 3e9;
}

_Bool kv_is_positive(int x) {
    return x > 0;
}

void kv_increment(int* x) {
    ++*x;
}

void kv_scale(double* d) {
    *d *= 2;
}

/* A bool by reference arrives as a 32-bit integer holding 0 or 1. */
void kv_negate_bool(int* b) {
    kv_seen_bool = *b;
    *b = !*b;
}

void kv_set_large(int* x) {
    *x = 1000;
}

void kv_int_array(int* a) {
    for (int i = 0; i < 3; ++i) {
        kv_seen_array[i] = a[i];
        a[i] = (i + 1) * 10;
    }
}

void kv_double_array(double* a) {
    for (int i = 0; i < 2; ++i) {
        kv_seen_doubles[i] = a[i];
        a[i] += 0.5;
    }
}

void kv_bool_array(unsigned char* a) {
    for (int i = 0; i < 2; ++i) {
        kv_seen_bools[i] = a[i];
        a[i] = !a[i];
    }
}

void kv_record_array(uint64_t* a) {
    a[0] = a[1] + 1;
}

/* A record of two ints stands for a pointer: low half first. */
void* kv_make_pointer(void) {
    return (void*)(uintptr_t)0x0000000500000007ull;
}

int kv_pointer_halves(void* p) {
    kv_seen_pointer = (uint64_t)(uintptr_t)p;
    return (int)(kv_seen_pointer >> 32) * 1000 + (int)(kv_seen_pointer & 0xffffffffu);
}

/* Writes through the pointer: the engine hands over a copy. */
int kv_text_length(char* s) {
    int n = (int)strlen(s);
    if (n > 0) s[0] = 'X';
    return n;
}

int kv_byte(signed char c) {
    kv_seen_byte = c;
    return c;
}
