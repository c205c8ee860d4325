// A small library that models import in the tests.
extern "C" {

int twice(int x) {
    return 2 * x;
}

double half(double x) {
    return x / 2;
}

static int touched = 0;

void touch() {
    ++touched;
}

} // extern "C"
