// The lab's surface for the route table.
export { LabView } from "./LabView";
