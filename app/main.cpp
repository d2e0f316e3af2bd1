#include "startup.h"

int main() {
    return rivano::ProgramEntry();
}
