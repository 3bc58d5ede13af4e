// The directory walk and the delete decision.
//
// WalkDrive makes a drive's root current and walks it depth first. In each
// directory WalkDirectory keeps a status line on screen that shows the
// directory being searched, counts every entry into RunCounters, enters each
// subdirectory (skipping, with a message, one that may not be entered), and
// for each file asks the delete decision (engine/decision.h) which rule
// takes it, then asks the user, deletes, counts and logs as it says. During
// the walk the current directory is always the directory whose entries are
// being handled: deletes go through the handle of that directory, and the
// file viewer opens the entry by its bare name. A preview decides, counts and
// logs every entry alike and deletes nothing; the list of deleted files
// gets each file deleted (or to delete) and is written out at the end of
// each directory.
#pragma once

#include <string_view>

#include "platform/text.h"

// Walks the drive whose root `root` names (letter, colon, backslash). A drive
// letter that names no drive is skipped without a message.
void WalkDrive(std::string_view root);
// How the walk of a directory ended: through all its entries, or early
// because the directory was found to have left its drive (it, or a
// directory above it, was moved out of the tree meanwhile); then the walk of
// every level above it that is outside too ends as well.
enum class WalkEnd { AllEntries, LeftItsDrive };

// Walks the directory `path`, which is the current directory. The text is
// extended for the levels below and given back as it came.
WalkEnd WalkDirectory(PathText& path);
