#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
  CLI::App app{"kovra: recover lost and deleted files from drives and images"};
  app.require_subcommand(1);
  CLI11_PARSE(app, argc, argv);
  return 0;
}
