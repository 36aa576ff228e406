#pragma once

// Runs the unrelated programs (qpdf, pdftoppm, openssl and so on) that the tests hold our results against.

#include <string>
#include <string_view>
#include <vector>

struct TCommandResult {
    int exitCode;
    std::string output;
    std::string errors;
};

/// Runs a program from the PATH, without a shell, and waits for it.
TCommandResult RunCommand(const std::vector<std::string>& arguments, std::string_view input = {});

/// The standard output of a program that must succeed; otherwise throws with what the program said.
std::string CommandOutput(const std::vector<std::string>& arguments, std::string_view input = {});

/// What `qpdf --check` objects to, warnings included; empty for a sound file.
std::string QpdfComplaints(const std::string& path, const std::string& password = {});
