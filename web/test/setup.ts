// Runs before every test file: the Testing Library's waits (waitFor, findBy…) give up after the
// same scaled time-out as the rig's own waits, and the page gets the Web Locks API.
import { configure } from "@testing-library/react";
import { scaled } from "./timeFactor";
import { installLockManager } from "./webLocks";

configure({ asyncUtilTimeout: scaled(5000) });

// The web view offers the Web Locks API (one token refresh at a time across the windows);
// happy-dom does not.
installLockManager();
