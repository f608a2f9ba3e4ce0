// The xterm.js emulator of the real-terminal tests, headless, driven over a pipe by
// session.py with the commands of vterm_emu.c: "D <hex>" output fed in, "Z <rows> <columns>"
// resize, "S" the screen written out, "P" a "." alone once everything before it is done, "Q"
// the end; answers come back as "A <hex>".
'use strict';
const { Terminal } = require('@xterm/headless');
const readline = require('readline');

const columns = Number(process.argv[2] || 80);
const rows = Number(process.argv[3] || 25);
const term = new Terminal({ cols: columns, rows: rows, allowProposedApi: true });
term.onData((data) => process.stdout.write('A ' + Buffer.from(data, 'utf8').toString('hex') + '\n'));
term.onBinary((data) => process.stdout.write('A ' + Buffer.from(data, 'latin1').toString('hex') + '\n'));

function colour(cell, fg) {
    const isDefault = fg ? cell.isFgDefault() : cell.isBgDefault();
    if (isDefault) return 'd';
    const value = fg ? cell.getFgColor() : cell.getBgColor();
    const isRgb = fg ? cell.isFgRGB() : cell.isBgRGB();
    return isRgb ? '#' + value.toString(16).padStart(6, '0') : String(value);
}

function dump() {
    const buffer = term.buffer.active;
    const modes = term._core.coreService.decPrivateModes;
    const lines = [`size ${term.cols} ${term.rows}`];
    const shape = { block: 1, underline: 2, bar: 3 }[modes.cursorStyle || term.options.cursorStyle || 'block'];
    const blink = modes.cursorBlink === undefined ? term.options.cursorBlink : modes.cursorBlink;
    const visible = term._core.coreService.isCursorHidden ? 0 : 1;
    lines.push(`cursor ${buffer.cursorX} ${buffer.cursorY} ${visible} ${shape} ${blink ? 1 : 0}`);
    for (let y = 0; y < term.rows; y++) {
        const line = buffer.getLine(buffer.viewportY + y);
        let out = 'r';
        for (let x = 0; x < term.cols; x++) {
            const cell = line.getCell(x);
            const chars = cell.getChars();
            const text = cell.getWidth() === 0 || chars === '' ? '-' : Buffer.from(chars, 'utf8').toString('hex');
            out += ` ${text},${colour(cell, true)},${colour(cell, false)},${cell.isBold() ? 1 : 0}`;
        }
        lines.push(out);
    }
    lines.push('.');
    process.stdout.write(lines.join('\n') + '\n');
}

// Commands are taken in order: a screen asked for shows every byte fed before it.
let queue = Promise.resolve();
const input = readline.createInterface({ input: process.stdin });
input.on('line', (line) => {
    queue = queue.then(() => new Promise((done) => {
        const kind = line[0];
        if (kind === 'D') term.write(Buffer.from(line.slice(2), 'hex'), done);
        else if (kind === 'Z') {
            const [r, c] = line.slice(2).split(' ').map(Number);
            term.resize(c, r);
            done();
        } else if (kind === 'S') {
            dump();
            done();
        } else if (kind === 'P') {
            process.stdout.write('.\n');
            done();
        } else if (kind === 'Q') process.exit(0);
        else done();
    }));
});
input.on('close', () => queue.then(() => process.exit(0)));
