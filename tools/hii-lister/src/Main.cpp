// hii-list: prints HII packages as text (see hii/Lister.h).
#include <hii/Lister.h>

#include <iostream>

int main(int argc, char **argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  return hii::RunLister(Args, std::cout, std::cerr);
}
