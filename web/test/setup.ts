// Runs before every test file: the Testing Library's waits (waitFor, findBy…) give up after the
// same scaled time-out as the rig's own waits.
import { configure } from "@testing-library/react";
import { scaled } from "./timeFactor";

configure({ asyncUtilTimeout: scaled(5000) });
