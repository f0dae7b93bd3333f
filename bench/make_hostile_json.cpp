// Writes a hostile incoming text (bench/hostile_json.h) to standard output:
//     make_hostile_json categories 200000 > fuzz/corpus/merge_envelope/categories-200000
#include <cstdlib>
#include <iostream>
#include <string>

#include "hostile_json.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_hostile_json categories|fields|app COUNT\n";
        return 2;
    }
    const std::string shape = argv[1];
    // Text that does not start with a number parses as 0, which gives an object without members:
    // "{}" for categories.
    const size_t count = std::strtoull(argv[2], nullptr, 10);
    // A word other than "fields" or "app" selects the categories shape.
    const bench::HostileShape which = shape == "fields" ? bench::HostileShape::kFields
                                      : shape == "app"  ? bench::HostileShape::kAppMembers
                                                        : bench::HostileShape::kCategories;
    // No newline is added, so the output holds exactly the generated bytes.
    std::cout << bench::HostileJson(which, count);
    return 0;
}
