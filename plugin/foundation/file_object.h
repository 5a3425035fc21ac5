// A file named by a FileSpec, with its open data fork; every file-system call
// is checked and its failure thrown.
#pragma once

#include <cstdint>

#include "movara/types.h"

class FileObject {
public:
    FileObject();                               // no file: empty spec, not owned, closed
    explicit FileObject(const FileSpec& spec);  // owned; neither creates nor opens
    virtual ~FileObject();                      // closes the data fork

    FileObject(const FileObject&) = delete;
    FileObject& operator=(const FileObject&) = delete;

    void create(MfFourCC creator, MfFourCC fileType, int16_t scriptCode);  // replaces an existing file
    void deleteFile(bool reportFailure);
    int16_t openDataFork(int8_t permission);
    void closeDataFork();
    int16_t dataForkRef() const { return dataRef; }
    void write(const void* buffer, int32_t& count);
    void setPosition(int64_t offset, int16_t mode);
    int64_t getPosition();
    int64_t getEndOfFile();
    void setEndOfFile(int64_t length);

    const FileSpec& fileSpec() const { return spec; }

protected:
    // Closes the data fork when open and flushes the volume; the close's result.
    MfResult closeFork();

    FileSpec spec;
    uint8_t owned;
    int16_t dataRef;
};
