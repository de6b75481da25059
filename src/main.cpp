/*
 * Hands the program to run_app; once it returns, main yields 0.
 */
#include "app/run_app.h"

int main() {
  qhv::app::run_app();
}
