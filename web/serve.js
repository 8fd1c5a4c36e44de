#!/usr/bin/env node
// A plain static server for the page: files as they are, nothing computed.
// The page needs no headers of its own (no cross-origin isolation), so any
// static server serves it as well; this one is here so that the test and the
// benchmark need nothing but Node.
//
//   node web/serve.js DIR [PORT]     serves DIR on 127.0.0.1 (port 8000 by default; 0 picks a free one)
//
// As a module: serve(dir, port) resolves to { server, url }.
"use strict";

const fs = require("fs");
const http = require("http");
const path = require("path");

const types = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".wasm": "application/wasm",
    ".txt": "text/plain; charset=utf-8",
    ".png": "image/png",
};

function serve(dir, port) {
    const root = path.resolve(dir);
    const server = http.createServer((request, response) => {
        let name;
        try {
            name = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
        } catch (error) {
            response.writeHead(400).end();
            return;
        }
        if (name.endsWith("/")) name += "index.html";
        const file = path.join(root, path.normalize(name));
        // A path that climbs out of the folder is not ours to give.
        if (file !== root && !file.startsWith(root + path.sep)) {
            response.writeHead(403).end();
            return;
        }
        fs.stat(file, (error, stat) => {
            if (error || !stat.isFile()) {
                response.writeHead(404, { "content-type": "text/plain" }).end("not found\n");
                return;
            }
            response.writeHead(200, {
                "content-type": types[path.extname(file)] || "application/octet-stream",
                "content-length": stat.size,
            });
            if (request.method === "HEAD") {
                response.end();
                return;
            }
            fs.createReadStream(file).pipe(response);
        });
    });
    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, "127.0.0.1", () => {
            resolve({ server, url: `http://127.0.0.1:${server.address().port}/` });
        });
    });
}

module.exports = { serve };

if (require.main === module) {
    const [dir, portText] = process.argv.slice(2);
    if (!dir || !fs.existsSync(path.join(dir, "index.html"))) {
        process.stderr.write("usage: node web/serve.js DIR [PORT]   (DIR holds the built page, index.html)\n");
        process.exit(2);
    }
    serve(dir, portText === undefined ? 8000 : Number(portText)).then(({ url }) => {
        process.stdout.write(`The page is at ${url} (Ctrl-C stops the server)\n`);
    }, (error) => {
        process.stderr.write(`serve.js: ${error.message}\n`);
        process.exit(1);
    });
}
