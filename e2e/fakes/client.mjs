// An HTTPS client for the test side (the stand-in browser and the tests of the fakes): it trusts
// the namespace's test CA and resolves names through the namespace's hosts file.
import { request as httpsRequest } from "node:https";
import { readFileSync } from "node:fs";
import { join } from "node:path";

let ca;
const testCa = () => (ca ??= readFileSync(process.env.VHX_WORLD_CA ?? join(process.env.VHX_NETNS_DIR ?? "", "ca.crt")));

/** One request, no redirects followed: {status, headers (lower-case), body}. */
export function request(url, { method = "GET", headers = {}, body } = {}) {
  return new Promise((res, rej) => {
    const req = httpsRequest(url, { method, headers, ca: testCa(), agent: false }, (r) => {
      const chunks = [];
      r.on("data", (c) => chunks.push(c));
      r.on("end", () =>
        res({ status: r.statusCode, headers: r.headers, body: Buffer.concat(chunks).toString("utf8") }),
      );
      r.on("error", rej);
    });
    req.on("error", rej);
    req.end(body);
  });
}

/**
 * One request whose answer is read as it arrives: resolves at the head with {status, headers,
 * pieces (Buffers so far), ended: a promise of {body, error}}.
 */
export function openStream(url, { method = "POST", headers = {}, body } = {}) {
  return new Promise((res, rej) => {
    const req = httpsRequest(url, { method, headers, ca: testCa(), agent: false }, (r) => {
      const pieces = [];
      const ended = new Promise((done) => {
        r.on("data", (c) => pieces.push(c));
        r.on("end", () => done({ body: Buffer.concat(pieces).toString("utf8"), error: null }));
        r.on("aborted", () => done({ body: Buffer.concat(pieces).toString("utf8"), error: "aborted" }));
        r.on("error", (e) => done({ body: Buffer.concat(pieces).toString("utf8"), error: e.message }));
      });
      res({ status: r.statusCode, headers: r.headers, pieces, ended, close: () => req.destroy() });
    });
    req.on("error", rej);
    req.end(body);
  });
}
