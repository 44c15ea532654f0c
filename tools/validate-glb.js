// Runs npm's gltf-validator on GLB files and writes one JSON summary:
//   node validate-glb.js MODULE_FOLDER OUT.json FILE...
// OUT.json maps each file's name to {"errors":N,"warnings":N,"messages":[...]}
// with the first error messages as "CODE POINTER TEXT". Exit 0 once OUT.json
// is written, 2 when the validator could not be loaded or run.
'use strict';
const fs = require('fs');
const path = require('path');

async function main() {
    const [folder, out, ...files] = process.argv.slice(2);
    const validator = require(path.join(folder, 'node_modules', 'gltf-validator'));
    const summary = {};
    for (const file of files) {
        const report = await validator.validateBytes(new Uint8Array(fs.readFileSync(file)), {
            uri: path.basename(file),
            maxIssues: 200,
            externalResourceFunction: () => Promise.reject(new Error('a GLB here holds all its data')),
        });
        const issues = report.issues;
        summary[path.basename(file)] = {
            errors: issues.numErrors,
            warnings: issues.numWarnings,
            messages: issues.messages.filter((m) => m.severity === 0).slice(0, 8)
                .map((m) => `${m.code} ${m.pointer || ''} ${m.message}`),
        };
    }
    fs.writeFileSync(out, JSON.stringify(summary));
}

main().catch((e) => {
    console.error(`validate-glb: ${e && e.stack ? e.stack : e}`);
    process.exit(2);
});
