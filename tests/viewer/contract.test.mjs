// The viewer's record tables (viewer/src/records.js) against the plug-in's
// record contract, as printed by build/bin/px_contract_json:
// {"records": {"pdat": {"size": 84, "fields": {"minimumPan": {"offset": 12, "type": "f32"}, ...}}, ...}}.
// Every record and field the viewer reads must be in the contract with the same size, offset and type.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { RECORDS } from '../../viewer/src/records.js';

const TOOL = process.env.PX_CONTRACT_JSON ?? new URL('../../build/bin/px_contract_json', import.meta.url).pathname;

test('the viewer reads the records as the contract lays them out', { skip: !existsSync(TOOL) && `${TOOL} is not built` }, () => {
  const contract = JSON.parse(execFileSync(TOOL, { encoding: 'utf8' })).records;
  const problems = [];
  for (const [name, table] of Object.entries(RECORDS)) {
    const theirs = contract[name];
    if (!theirs) {
      problems.push(`record ${name} is not in the contract`);
      continue;
    }
    if (theirs.size !== table.size) problems.push(`${name}: size ${table.size} here, ${theirs.size} in the contract`);
    for (const [field, { offset, type }] of Object.entries(table.fields)) {
      const f = theirs.fields?.[field];
      if (!f) problems.push(`${name}.${field} is not in the contract`);
      else if (f.offset !== offset || f.type !== type) problems.push(`${name}.${field}: ${type} at ${offset} here, ${f.type} at ${f.offset} in the contract`);
    }
  }
  assert.deepEqual(problems, []);
});
