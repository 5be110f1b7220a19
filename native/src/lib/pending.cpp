// Commands whose implementation has not landed yet answer a plain error.
// Each entry leaves this file when its real implementation lands; every command has landed.
