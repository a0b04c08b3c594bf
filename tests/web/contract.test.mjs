// The page build holds the page to the plug-in's side of their contract: it refuses a page
// whose elements, bindings or lists differ from the parameter table, and writes the editor
// tags into the page logic.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { buildPage, editorPageText, pageContract } from './harness.mjs';

// The page build run on a contract changed by change(); the build's message, or '' when it
// built the page.
function buildWith(change) {
  const contract = structuredClone(pageContract());
  change(contract);
  const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'ferrovane-contract-')), 'PageContract.json');
  fs.writeFileSync(file, JSON.stringify(contract));
  try {
    buildPage(file);
    return '';
  } catch (e) {
    return String(e.stderr);
  }
}

const byIndex = (contract, index) => contract.params.find((p) => p.index === index);

describe('page contract', () => {
  test('the page as it is matches the plug-in', () => {
    assert.equal(buildWith(() => {}), '');
  });

  test('each difference stops the build with its reason', () => {
    const cases = [
      ['an item more', (c) => byIndex(c, 7).items.push('Extra deck'), /"deck-type" offers 0,1,2,3,4,5,6,7,8,9 for the items 0,.*,10/],
      ['another element', (c) => { byIndex(c, 6).controlId = 'hf-eq'; }, /0 bound elements with the id "hf-eq"/],
      ['another index', (c) => { byIndex(c, 5).index = 15; }, /"bias" is bound to 5/],
      ['another kind', (c) => { byIndex(c, 9).kind = 'list'; }, /a list parameter shown as a switch/],
      ['another meter tag', (c) => { c.tags.kCtrlTagVUMeterRight = 3; }, /no element shows control tag 3/],
    ];
    for (const [name, change, reason] of cases) assert.match(buildWith(change), reason, name);
  });

  test('the page logic gets the editor tags', () => {
    const text = editorPageText();
    for (const [name, value] of Object.entries(pageContract().tags)) assert.ok(text.includes(`const ${name} = ${value};`), name);
  });
});
