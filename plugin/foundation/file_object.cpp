/*
 * Runs the framework's file calls on one spec and its data fork, throwing the failures it reports
 * through fail or failIf. The methods share dataRef, which is -1 while the fork is closed:
 * openDataFork sets it and closeFork resets it. Position and length calls need an open fork and
 * throw kMfFileNotOpen otherwise.
 */
#include "foundation/file_object.h"

#include <cstring>

#include "foundation/fail.h"
#include "platform/framework.h"

FileObject::FileObject() : spec(), owned(0), dataRef(-1) { std::memset(&spec, 0, sizeof spec); }

FileObject::FileObject(const FileSpec& fileSpec) : spec(fileSpec), owned(1), dataRef(-1) {}

FileObject::~FileObject() {
    // Closes a fork that a failure left open: the failure reported is that
    // earlier one (a destructor cannot report a second), so this result goes unused.
    (void)closeFork();
}

void FileObject::create(MfFourCC creator, MfFourCC fileType, int16_t scriptCode) {
    MfResult r = mf_file_create(&spec, creator, fileType, scriptCode);
    // An existing file is deleted and creation tried once more; a failed delete throws before that
    // second try.
    if (r == kMfDuplicateFile) {
        failIf(mf_file_delete(&spec));
        r = mf_file_create(&spec, creator, fileType, scriptCode);
    }
    failIf(r);
}

void FileObject::deleteFile(bool reportFailure) {
    // A default-constructed object is not owned, so it returns before its empty spec is used.
    if (!owned) return;
    MfResult r = mf_file_delete(&spec);
    if (reportFailure) failIf(r);
}

int16_t FileObject::openDataFork(int8_t permission) {
    MfResult r = mf_file_open_data_fork(&spec, permission, &dataRef);
    if (r != 0) {
        // Reset before the throw, so the destructor finds no fork to close.
        dataRef = -1;
        fail(r);
    }
    return dataRef;
}

MfResult FileObject::closeFork() {
    if (dataRef == -1) return 0;
    const MfResult r = mf_file_close(dataRef);
    // Cleared even when the close fails, so a later call returns 0 instead of closing the same
    // reference twice.
    dataRef = -1;
    if (r == 0) mf_flush_volume(nullptr, spec.vRefNum);
    return r;
}

void FileObject::closeDataFork() { failIf(closeFork()); }

void FileObject::write(const void* buffer, int32_t& count) { failIf(mf_file_write(dataRef, &count, buffer)); }

void FileObject::setPosition(int64_t offset, int16_t mode) {
    if (dataRef == -1) fail(kMfFileNotOpen);
    failIf(mf_file_set_position64(dataRef, mode, offset));
}

int64_t FileObject::getPosition() {
    if (dataRef == -1) fail(kMfFileNotOpen);
    int64_t position = 0;
    failIf(mf_file_get_position64(dataRef, &position));
    return position;
}

int64_t FileObject::getEndOfFile() {
    if (dataRef == -1) fail(kMfFileNotOpen);
    int64_t length = 0;
    failIf(mf_file_get_end_of_file64(dataRef, &length));
    return length;
}

void FileObject::setEndOfFile(int64_t length) {
    if (dataRef == -1) fail(kMfFileNotOpen);
    failIf(mf_file_set_end_of_file64(dataRef, length));
}
