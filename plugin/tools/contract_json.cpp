// Prints the record contract (plugin/include/panovex/vr_records.h) as JSON,
// so that parts written in other languages can check their own tables against it:
// {"records": {"pdat": {"size": 84, "fields": {"majorVersion": {"offset": 0, "type": "u16"}, ...}}, ...},
//  "fillers": {"panoramaV2": "pdng", "standard": "xfll"}}
#include <cstdio>
#include <string>

#include "panovex/vr_records.h"

namespace {

std::string fourCCText(MfFourCC code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char((code >> shift) & 0xFF);
    return s;
}

}  // namespace

int main() {
    std::printf("{\"records\": {");
    bool firstRecord = true;
    for (const panovex::RecordTable& table : panovex::kRecordTables) {
        std::printf("%s\n  \"%s\": {\"size\": %d, \"fields\": {", firstRecord ? "" : ",", table.name, table.size);
        firstRecord = false;
        for (size_t i = 0; i < table.fieldCount; ++i) {
            const panovex::Field& f = table.fields[i];
            std::printf("%s\n    \"%s\": {\"offset\": %d, \"type\": \"%s\"}", i == 0 ? "" : ",", f.name, f.offset,
                        panovex::fieldTypeName(f.type));
        }
        std::printf("}}");
    }
    std::printf("},\n \"fillers\": {");
    bool firstFiller = true;
    for (const panovex::FillerName& filler : panovex::kFillers) {
        std::printf("%s\"%s\": \"%s\"", firstFiller ? "" : ", ", filler.name, fourCCText(filler.code).c_str());
        firstFiller = false;
    }
    std::printf("}}\n");
    return 0;
}
